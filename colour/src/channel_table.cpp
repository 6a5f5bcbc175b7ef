// Per-channel tables over all 65536 halves, made once by the processor itself, so a looked-up value is the
// very value the processor gives for that half.
#include "colour/channel_table.h"

#include <bit>

namespace colour {

int32_t exact_half(float v) {
  const uint32_t b = std::bit_cast<uint32_t>(v);
  const int32_t sign = int32_t((b >> 16) & 0x8000u);
  const uint32_t e = (b >> 23) & 0xffu, m = b & 0x7fffffu;
  // Normal halves: exponents 2^-14 .. 2^15, the 13 low mantissa bits clear.
  if (e >= 113 && e <= 142) return (m & 0x1fffu) ? -1 : sign | int32_t(((e - 112) << 10) | (m >> 13));
  if (e == 0) return m == 0 ? sign : -1;
  if (e == 255) return m == 0 ? sign | 0x7c00 : -1;
  // Subnormal halves: multiples of 2^-24 below 2^-14.
  if (e >= 103 && e <= 112) {
    const uint32_t full = m | 0x800000u, shift = 126 - e;
    return (full & ((1u << shift) - 1)) ? -1 : sign | int32_t(full >> shift);
  }
  return -1;
}

std::unique_ptr<const channel_table> channel_table::of(const OCIO::ConstProcessorRcPtr &processor,
                                                       const OCIO::ConstCPUProcessorRcPtr &cpu) {
  if (processor->hasChannelCrosstalk()) return nullptr;
  std::unique_ptr<channel_table> t(new channel_table);
  // Every half in R, G and B alike, alpha 1; the processor gives each channel's curve in one pass.
  std::vector<float> rgba(size_t(65536) * 4);
  for (uint32_t h = 0; h < 65536; ++h) {
    const float v = half_to_float(uint16_t(h));
    rgba[h * 4] = rgba[h * 4 + 1] = rgba[h * 4 + 2] = v;
    rgba[h * 4 + 3] = 1.f;
  }
  OCIO::PackedImageDesc desc(rgba.data(), 65536, 1, 4);
  cpu->apply(desc);
  // One curve for all three channels (the usual display transform) is kept once: a third of the table, which
  // then stays in the processor's cache while rows are looked up.
  bool alike = true;
  for (size_t h = 0; h < 65536 && alike; ++h)
    for (size_t c = 1; c < 3; ++c)
      alike = alike && std::bit_cast<uint32_t>(rgba[h * 4 + c]) == std::bit_cast<uint32_t>(rgba[h * 4]);
  t->stride_ = alike ? 1 : 3;
  t->values_.resize(size_t(65536) * t->stride_);
  for (size_t h = 0; h < 65536; ++h)
    for (size_t c = 0; c < t->stride_; ++c) t->values_[h * t->stride_ + c] = rgba[h * 4 + c];
  return t;
}

template <size_t stride>
size_t channel_table::look_up(float *rgba, size_t width, std::vector<size_t> &left) const {
  // One pass: a pixel whose three colour values are halves is looked up at once; any other is left as it is
  // and named in `left`. Normal halves (nearly every value of a render) are found on the bits alone.
  left.clear();
  const float *table = values_.data();
  for (size_t x = 0; x < width; ++x) {
    float *p = rgba + x * 4;
    int32_t h[3];
    bool found = true;
    for (int c = 0; c < 3; ++c) {
      h[c] = exact_normal_half(std::bit_cast<uint32_t>(p[c]));
      if (h[c] < 0 && (h[c] = exact_half(p[c])) < 0) found = false;
    }
    if (!found) {
      left.push_back(x);
      continue;
    }
    for (int c = 0; c < 3; ++c) p[c] = table[size_t(h[c]) * stride + (stride == 1 ? 0 : size_t(c))];
  }
  return width - left.size();
}

size_t channel_table::apply(float *rgba, size_t width, std::vector<size_t> &left) const {
  return stride_ == 1 ? look_up<1>(rgba, width, left) : look_up<3>(rgba, width, left);
}

}  // namespace colour
