// Reading sequence texts into frame lists.
#include "sequences.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

float frame_list::at(int64_t index) const {
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), index,
                             [](int64_t i, const range &r) { return i < r.first; });
  const range &r = *(it - 1);
  return static_cast<float>(r.start + static_cast<double>(index - r.first) * r.step);
}

void frame_list::add(double start, double step, int64_t count) {
  ranges_.push_back({start, step, count, size_});
  size_ += count;
}

namespace {

// A number: optional '-', digits with an optional fraction (at least one digit). Held as a float, as
// frame numbers are.
bool read_number(std::string_view text, size_t &at, double &value) {
  const size_t begin = at;
  if (at < text.size() && text[at] == '-') ++at;
  size_t digits = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
  }
  if (digits == 0) return false;
  const float f = std::strtof(std::string(text.substr(begin, at - begin)).c_str(), nullptr);
  if (!std::isfinite(f)) return false;
  value = f;
  return true;
}

// Frames from start to end by the step's size, never past the end. A float step may fall a hair short
// (0.1 as a float), so a range that ends within a millionth of a step of its end still reaches it.
int64_t range_count(double start, double end, double step) {
  const double steps = std::fabs(end - start) / step;
  double whole = std::floor(steps);
  if (steps - whole > 1 - 1e-6) whole += 1;
  return static_cast<int64_t>(whole) + 1;
}

}  // namespace

sequence_result parse_sequence(std::string_view text) {
  sequence_result result;
  size_t at = 0;
  for (;;) {
    double start = 0, end = 0, step = 1;
    if (!read_number(text, at, start)) return {{}, sequence_error::malformed};
    end = start;
    bool is_range = false;
    if (at < text.size() && text[at] == '-') {
      ++at;
      if (!read_number(text, at, end)) return {{}, sequence_error::malformed};
      is_range = true;
    }
    if (is_range && at < text.size() && text[at] == 'x') {
      ++at;
      if (!read_number(text, at, step)) return {{}, sequence_error::malformed};
      if (step == 0) return {{}, sequence_error::zero_step};
      step = std::fabs(step);
    }
    if (std::fabs(end - start) / step >= static_cast<double>(max_sequence_frames))
      return {{}, sequence_error::too_long};
    const int64_t count = range_count(start, end, step);
    if (result.frames.size() + count > max_sequence_frames) return {{}, sequence_error::too_long};
    result.frames.add(start, end < start ? -step : step, count);
    if (at == text.size()) return result;
    if (text[at] != ',' && text[at] != '/') return {{}, sequence_error::malformed};
    ++at;
  }
}
