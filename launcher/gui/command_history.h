// The statements typed into the command window, walked with Up and Down and kept across sessions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class command_history {
 public:
  // Keeps at most bound statements (the oldest go first); 0 keeps none.
  void set_bound(size_t bound);
  // A statement that was run: the newest entry (an empty one, or one equal to the newest, is not added
  // again). Walking starts again below the newest.
  void add(const std::string &statement);
  // Up: the entry before the one shown; draft is what the field holds now, given back when Down walks
  // past the newest. Nothing when there is no older entry.
  std::optional<std::string> older(const std::string &draft);
  // Down: the entry after the one shown, or the draft after the newest; nothing when not walking.
  std::optional<std::string> newer();
  const std::vector<std::string> &entries() const { return entries_; }

  // One statement a line; line ends and backslashes inside a statement are written as \n and \\.
  std::string text() const;
  void read_text(const std::string &text);

 private:
  std::vector<std::string> entries_;
  size_t bound_ = 1000;
  size_t position_ = 0;  // entries_.size() when not walking
  std::string draft_;
  void trim();
};
