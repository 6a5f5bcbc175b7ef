// Frame sequences: texts such as "1-5,10-20x2,50" read into a list of frames.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The frames of a sequence text, kept as ranges so that a long range costs no memory.
class frame_list {
 public:
  struct range {
    double start;
    double step;    // negative for a range that counts down
    int64_t count;  // frames in this range
    int64_t first;  // index of its first frame in the whole list
  };

  int64_t size() const { return size_; }
  float at(int64_t index) const;  // 0 <= index < size()
  void add(double start, double step, int64_t count);

 private:
  std::vector<range> ranges_;
  int64_t size_ = 0;
};

enum class sequence_error { none, malformed, zero_step, too_long };

struct sequence_result {
  frame_list frames;
  sequence_error error = sequence_error::none;
};

// Most frames one sequence may hold: the frame counts are plain ints elsewhere.
inline constexpr int64_t max_sequence_frames = 0x7fffffff;

// A list of items separated by ',' or '/'; an item is a frame or a range "a-b" with an optional step "xS".
// Numbers may have a leading minus and a fraction. A range whose end is below its start counts down, and
// no range passes its end.
sequence_result parse_sequence(std::string_view text);
