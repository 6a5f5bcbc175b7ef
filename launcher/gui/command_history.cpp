// The command window's history: a bounded list of statements, a walking position, and its file text.
#include "command_history.h"

// Keeps the run statements in a list whose end position means "not walking", and turns the list
// into escaped lines and back. Adding, reading and changing the bound end in trim(), which drops
// the oldest entries and puts the position back at the end. older() and newer() then move that
// position by one.
void command_history::set_bound(size_t bound) {
  bound_ = bound;
  trim();
}

void command_history::trim() {
  // With a bound of 3 and 5 entries, the first 2 go.
  if (entries_.size() > bound_) entries_.erase(entries_.begin(), entries_.end() - long(bound_));
  position_ = entries_.size();
}

void command_history::add(const std::string &statement) {
  if (statement.find_first_not_of(" \t") != std::string::npos &&
      (entries_.empty() || entries_.back() != statement))
    entries_.push_back(statement);
  draft_.clear();
  trim();
}

std::optional<std::string> command_history::older(const std::string &draft) {
  if (position_ == 0) return std::nullopt;
  // Only the first step up saves the draft; later steps see recalled entries in the field.
  if (position_ == entries_.size()) draft_ = draft;
  return entries_[--position_];
}

std::optional<std::string> command_history::newer() {
  if (position_ >= entries_.size()) return std::nullopt;
  ++position_;
  return position_ == entries_.size() ? draft_ : entries_[position_];
}

std::string command_history::text() const {
  std::string out;
  for (const std::string &e : entries_) {
    for (char c : e) {
      if (c == '\\')
        out += "\\\\";
      else if (c == '\n')
        out += "\\n";
      else
        out += c;
    }
    out += '\n';
  }
  return out;
}

void command_history::read_text(const std::string &text) {
  entries_.clear();
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      if (!line.empty()) entries_.push_back(line);
      line.clear();
    } else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == '\\')) {
      line += text[++i] == 'n' ? '\n' : '\\';
    } else {
      line += c;
    }
  }
  // A last line without a line end still counts.
  if (!line.empty()) entries_.push_back(line);
  trim();
}
