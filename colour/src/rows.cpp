// Colour transforms on rows of floats: a table per channel for rows of halves, else the CPU processor on
// packed R, G, B, A, with alpha kept aside.
#include "colour/rows.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace colour {

row_transform::row_transform(const OCIO::ConstProcessorRcPtr &processor)
    : cpu_(processor->getDefaultCPUProcessor()),
      linear_(is_linear(processor)),
      identity_(processor->isNoOp()),
      table_(identity_ ? nullptr : channel_table::of(processor, cpu_)) {}

namespace {

// Divides (or multiplies) colour by alpha where alpha is not 0.
void scale_by_alpha(float *rgba, size_t width, bool divide) {
  for (size_t x = 0; x < width; ++x, rgba += 4) {
    const float a = rgba[3];
    if (a == 0.0f || a == 1.0f) continue;  // opaque pixels (most of a render) stay as they are
    const float k = divide ? 1.0f / a : a;
    rgba[0] *= k, rgba[1] *= k, rgba[2] *= k;
  }
}

void zero_transparent(float *rgba, size_t width) {
  for (size_t x = 0; x < width; ++x, rgba += 4)
    if (rgba[3] == 0.0f) rgba[0] = rgba[1] = rgba[2] = 0.0f;
}

}  // namespace

void row_transform::convert(float *rgba, size_t width) const {
  // OpenColorIO leaves the alpha of a packed RGBA image as it was.
  if (!table_) {
    OCIO::PackedImageDesc desc(rgba, long(width), 1, 4);
    cpu_->apply(desc);
    return;
  }
  // Pixels of halves (renders) through the table; the few others, gathered, through the processor, which
  // gives each pixel the same whatever its neighbours.
  thread_local std::vector<size_t> left;
  table_->apply(rgba, width, left);
  if (left.empty()) return;
  thread_local std::vector<float> rest;
  rest.resize(left.size() * 4);
  for (size_t i = 0; i < left.size(); ++i) std::copy_n(rgba + left[i] * 4, 4, &rest[i * 4]);
  OCIO::PackedImageDesc desc(rest.data(), long(left.size()), 1, 4);
  cpu_->apply(desc);
  for (size_t i = 0; i < left.size(); ++i) std::copy_n(&rest[i * 4], 3, rgba + left[i] * 4);
}

void row_transform::convert_listed(float *rgba, const std::vector<size_t> &listed) const {
  // Gathered, converted as a row of their own (the table where they are halves, else the processor), and
  // put back: each pixel comes out as it would in place.
  if (listed.empty()) return;
  thread_local std::vector<float> some;
  some.resize(listed.size() * 4);
  for (size_t i = 0; i < listed.size(); ++i) std::copy_n(rgba + listed[i] * 4, 4, &some[i * 4]);
  convert(some.data(), listed.size());
  for (size_t i = 0; i < listed.size(); ++i) std::copy_n(&some[i * 4], 3, rgba + listed[i] * 4);
}

void row_transform::apply(float *rgba, size_t width, alpha_form from, alpha_form to) const {
  if (width == 0) return;
  // Straight colour for a curve; a matrix commutes with alpha and sees the colour as it came.
  alpha_form work = linear_ ? from : alpha_form::straight;
  if (from == alpha_form::associated && work == alpha_form::straight) scale_by_alpha(rgba, width, true);
  if (!identity_) convert(rgba, width);
  finish(rgba, width, work, to);
}

void row_transform::apply(const uint16_t *halves, float *rgba, size_t width, alpha_form from,
                          alpha_form to) const {
  if (width == 0) return;
  if (!table_) {
    for (size_t i = 0; i < width * 4; ++i) rgba[i] = half_to_float(halves[i]);
    apply(rgba, width, from, to);
    return;
  }
  const alpha_form work = linear_ ? from : alpha_form::straight;
  const bool divide = from == alpha_form::associated && work == alpha_form::straight;
  // Colour that stays as stored (opaque or empty pixels, or no division) is looked up on its own bits; a
  // NaN, or colour divided by alpha, takes the float route, table where it can, processor where not.
  thread_local std::vector<size_t> left;
  left.clear();
  const uint16_t one = 0x3c00;
  for (size_t x = 0; x < width; ++x) {
    const uint16_t *h = halves + x * 4;
    float *p = rgba + x * 4;
    p[3] = half_to_float(h[3]);
    const bool scaled = divide && (h[3] & 0x7fffu) != 0 && h[3] != one;
    if (scaled || half_is_nan(h[0]) || half_is_nan(h[1]) || half_is_nan(h[2])) {
      for (int c = 0; c < 3; ++c) p[c] = half_to_float(h[c]);
      if (scaled) {
        const float k = 1.0f / p[3];
        p[0] *= k, p[1] *= k, p[2] *= k;
      }
      left.push_back(x);
      continue;
    }
    for (int c = 0; c < 3; ++c) p[c] = table_->at(c, h[c]);
  }
  convert_listed(rgba, left);
  finish(rgba, width, work, to);
}

void row_transform::finish(float *rgba, size_t width, alpha_form work, alpha_form to) const {
  if (work == alpha_form::straight && to == alpha_form::associated) {
    scale_by_alpha(rgba, width, false);
  } else if (work == alpha_form::associated && to == alpha_form::straight) {
    scale_by_alpha(rgba, width, true);
  }
  if (to == alpha_form::straight) zero_transparent(rgba, width);
}

void quantise(float *rgba, size_t count, int bytes) {
  const float max = bytes == 2 ? 65535.0f : 255.0f;
  for (size_t i = 0; i < count; ++i) {
    const float v = rgba[i];
    rgba[i] = !(v > 0.0f) ? 0.0f : v >= 1.0f ? 1.0f : std::nearbyint(v * max) / max;
  }
}

}  // namespace colour
