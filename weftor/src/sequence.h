// A numbered file sequence: frame names, the analysis of a chosen file name, and the dialog's preview.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CSequence {
 public:
  std::string pattern = "#";  // each '#' stands for the frame number
  int32_t start = 0;
  int32_t end = 0;  // 0 or less: no limit
  int32_t increment = 1;
  int32_t padding = 0;    // digits with leading zeros; 0: none
  int32_t is_output = 0;  // the output frame sequence: its end is never probed

  // The name of frame index i (-1: the last frame); empty past the end or when the pattern has no '#'
  // beyond index 0.
  std::string frame_name(int64_t index) const;
  // The frame number of index i, or false when it lies outside the sequence or outside 32 bits.
  bool frame_number(int64_t index, int32_t *frame) const;
  // Makes this sequence from a chosen file name; input sequences probe which files exist.
  void analyse_name(const std::string &name, const std::function<bool(const std::string &)> &exists);
  // The preview lines of the sequence dialog.
  std::string preview() const;
  // Back to the defaults, the output mark included.
  void reset() { *this = CSequence{}; }

  bool operator==(const CSequence &) const = default;
};

// True when a file of that name exists.
bool file_exists(const std::string &name);

// The part of a name after its last directory separator ('/' or '\').
std::string name_after_directory(const std::string &name);
