// A colour transform without crosstalk between channels as three tables over every half-float value: exact
// for values a half holds, and far cheaper than the processor's curves.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "colour/config.h"

namespace colour {

// The 16 bits of the half that holds `v` exactly; -1 when no half does (NaN included).
int32_t exact_half(float v);

// The same for the normal halves alone (2^-14 <= |v| <= 65504), on the float's bits: cheap enough for every
// value of a row.
inline int32_t exact_normal_half(uint32_t b) {
  const uint32_t e = (b >> 23) & 0xffu;
  if (e - 113u > 29u || (b & 0x1fffu)) return -1;
  return int32_t(((b >> 16) & 0x8000u) | (((b & 0x7fffffffu) >> 13) - (112u << 10)));
}

// The value of the half with bits `h`, exactly.
inline float half_to_float(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000u) << 16, e = (h >> 10) & 0x1fu, m = h & 0x3ffu;
  if (e - 1u < 30u) return std::bit_cast<float>(sign | ((e + 112u) << 23) | (m << 13));
  if (e == 31) return std::bit_cast<float>(sign | 0x7f800000u | (m << 13));
  return std::bit_cast<float>(sign) + (sign ? -1.f : 1.f) * float(m) * (1.f / 16777216.f);
}

// Whether the half with bits `h` is a NaN.
inline bool half_is_nan(uint16_t h) {
  return (h & 0x7fffu) > 0x7c00u;
}

class channel_table {
 public:
  // The table for `cpu`, or null when its channels mix (a matrix) and no per-channel table can stand for it.
  static std::unique_ptr<const channel_table> of(const OCIO::ConstProcessorRcPtr &processor,
                                                 const OCIO::ConstCPUProcessorRcPtr &cpu);

  // Takes the colour of each of `width` R, G, B, A pixels whose colour values are all exact halves through
  // the table; the others are left as they are and their positions listed in `left` (for the processor).
  // Alpha is never changed. Gives the number of pixels looked up.
  size_t apply(float *rgba, size_t width, std::vector<size_t> &left) const;

  // What the transform gives for the half with bits `half` in channel `c` (0 R, 1 G, 2 B).
  float at(int c, uint16_t half) const {
    return values_[size_t(half) * stride_ + (stride_ == 1 ? 0 : size_t(c))];
  }
  // True when the three channels share one curve (and one table).
  bool shared() const { return stride_ == 1; }

 private:
  channel_table() = default;
  template <size_t stride>
  size_t look_up(float *rgba, size_t width, std::vector<size_t> &left) const;
  size_t stride_ = 3;          // 1 when the channels share a curve
  std::vector<float> values_;  // by the half's bits: R, G, B (or the one shared value)
};

}  // namespace colour
