// Mip-map levels by area averaging, the choice of level and probes for a footprint, and the filtered lookup.
#include "mip_map.h"

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "texture.h"

namespace krender {

void image_level::assign(int w, int h, texel_kind k) {
  width = w;
  height = h;
  kind = k;
  texels.assign(size_t(w) * size_t(h) * size_t(texel_bytes(k)), 0);
}

namespace {

inline float half_value(const uint8_t *p) {
  uint16_t bits;
  std::memcpy(&bits, p, 2);
  Imath::half h;
  h.setBits(bits);
  return float(h);
}

// Texel i's three values, for each kind; the compiler makes one lookup loop per kind of these.
template <texel_kind K>
inline void fetch(const uint8_t *texels, size_t i, float rgb[3]) {
  if constexpr (K == texel_kind::u8) {
    const uint8_t *p = texels + i * 3;
    for (int c = 0; c < 3; ++c) rgb[c] = p[c] * (1.0f / 255.0f);
  } else if constexpr (K == texel_kind::u16) {
    const uint16_t *p = reinterpret_cast<const uint16_t *>(texels) + i * 3;
    for (int c = 0; c < 3; ++c) rgb[c] = p[c] * (1.0f / 65535.0f);
  } else if constexpr (K == texel_kind::f16) {
    const uint8_t *p = texels + i * 6;
    for (int c = 0; c < 3; ++c) rgb[c] = half_value(p + 2 * c);
  } else {
    std::memcpy(rgb, texels + i * 12, 12);
  }
}

}  // namespace

void image_level::get(size_t i, float rgb[3]) const {
  switch (kind) {
    case texel_kind::u8:
      return fetch<texel_kind::u8>(texels.data(), i, rgb);
    case texel_kind::u16:
      return fetch<texel_kind::u16>(texels.data(), i, rgb);
    case texel_kind::f16:
      return fetch<texel_kind::f16>(texels.data(), i, rgb);
    case texel_kind::f32:
      return fetch<texel_kind::f32>(texels.data(), i, rgb);
  }
}

void image_level::set(size_t i, const float rgb[3]) {
  auto unit = [](float v, float top) { return v > 0 ? (v < 1 ? v * top + 0.5f : top) : 0.0f; };
  switch (kind) {
    case texel_kind::u8:
      for (int c = 0; c < 3; ++c) texels[i * 3 + c] = uint8_t(unit(rgb[c], 255));
      break;
    case texel_kind::u16:
      for (int c = 0; c < 3; ++c) {
        const uint16_t v = uint16_t(unit(rgb[c], 65535));
        std::memcpy(&texels[(i * 3 + c) * 2], &v, 2);
      }
      break;
    case texel_kind::f16:
      for (int c = 0; c < 3; ++c) {
        const uint16_t v = Imath::half(rgb[c]).bits();
        std::memcpy(&texels[(i * 3 + c) * 2], &v, 2);
      }
      break;
    case texel_kind::f32:
      std::memcpy(&texels[i * 12], rgb, 12);
      break;
  }
}

namespace {

// One axis of an area-average reduction: for each output texel the input texels it covers and their
// weights (parts of a texel at odd sizes), so that the reduction keeps the picture's mean.
struct span_weights {
  int first;
  std::vector<float> weights;
};

std::vector<span_weights> reduction(int from, int to) {
  std::vector<span_weights> spans(to);
  double scale = double(from) / to;
  for (int i = 0; i < to; ++i) {
    double lo = i * scale, hi = (i + 1) * scale;
    int first = int(std::floor(lo)), last = std::min(from - 1, int(std::ceil(hi)) - 1);
    spans[i].first = first;
    for (int k = first; k <= last; ++k)
      spans[i].weights.push_back(float((std::min(hi, k + 1.0) - std::max(lo, double(k))) / scale));
  }
  return spans;
}

// Output row by output row, so that beside the two levels only a row or two of floats is held.
image_level reduce(const image_level &in) {
  image_level out;
  out.assign(std::max(1, in.width / 2), std::max(1, in.height / 2), in.kind);
  std::vector<span_weights> across = reduction(in.width, out.width), down = reduction(in.height, out.height);
  std::vector<float> row(size_t(out.width) * 3), sum(size_t(out.width) * 3);
  for (int y = 0; y < out.height; ++y) {
    std::fill(sum.begin(), sum.end(), 0.0f);
    const span_weights &d = down[y];
    for (size_t j = 0; j < d.weights.size(); ++j) {
      const size_t in_row = size_t(d.first + j) * in.width;
      std::fill(row.begin(), row.end(), 0.0f);
      for (int x = 0; x < out.width; ++x) {
        const span_weights &s = across[x];
        for (size_t k = 0; k < s.weights.size(); ++k) {
          float p[3];
          in.get(in_row + s.first + k, p);
          for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + c] += s.weights[k] * p[c];
        }
      }
      for (size_t i = 0; i < sum.size(); ++i) sum[i] += d.weights[j] * row[i];
    }
    for (int x = 0; x < out.width; ++x) out.set(size_t(y) * out.width + x, &sum[size_t(x) * 3]);
  }
  return out;
}

// The level: 0 is the picture itself.
const image_level &level_of(const texture &t, int level) {
  return level == 0 ? t.texels : t.mips[size_t(level - 1)];
}

}  // namespace

std::vector<image_level> build_mip_levels(const image_level &picture) {
  std::vector<image_level> levels;
  const image_level *current = &picture;
  while (current->width > 1 || current->height > 1) {
    levels.push_back(reduce(*current));
    current = &levels.back();
  }
  return levels;
}

vec3 bilinear(const image_level &level, double u, double v, wrap_mode v_wrap) {
  const int width = level.width, height = level.height;
  if (width <= 0 || height <= 0) return {1, 1, 1};
  // Positions fall within [-0.5, size - 0.5) after wrapping, so the neighbours wrap with a comparison.
  double fx = (u - std::floor(u)) * width - 0.5;
  int x0 = int(std::floor(fx));
  double ax = fx - x0;
  int x1 = x0 + 1 == width ? 0 : x0 + 1;
  if (x0 < 0) x0 = width - 1;
  double fy;
  int y0, y1;
  double ay;
  if (v_wrap == wrap_mode::repeat) {
    fy = (v - std::floor(v)) * height - 0.5;
    y0 = int(std::floor(fy));
    ay = fy - y0;
    y1 = y0 + 1 == height ? 0 : y0 + 1;
    if (y0 < 0) y0 = height - 1;
  } else {
    fy = std::clamp(v * height - 0.5, -1.0, double(height));
    y0 = int(std::floor(fy));
    ay = fy - y0;
    y1 = std::min(y0 + 1, height - 1);
    y0 = std::clamp(y0, 0, height - 1);
  }
  auto at = [&](int x, int y) {
    float p[3];
    level.get(size_t(y) * width + x, p);
    return vec3{p[0], p[1], p[2]};
  };
  vec3 bottom = at(x0, y0) * (1 - ax) + at(x1, y0) * ax;
  vec3 top = at(x0, y1) * (1 - ax) + at(x1, y1) * ax;
  return bottom * (1 - ay) + top * ay;
}

lookup_plan plan_lookup(int width, int height, int levels, const uv_footprint &f) {
  lookup_plan plan;
  // The axes in texels of the full-size picture.
  double au = f.ua * width, av = f.va * height, bu = f.ub * width, bv = f.vb * height;
  double a = std::sqrt(au * au + av * av), b = std::sqrt(bu * bu + bv * bv);
  double major = std::max(a, b), minor = std::min(a, b);
  if (!(major > 1) || !std::isfinite(major)) return plan;  // a texel or less: the full-size picture
  plan.probes = minor > 0 ? int(std::clamp(std::ceil(major / minor - 1e-9), 1.0, double(max_probes))) : max_probes;
  // Each probe covers its share of the long axis, and never less than the short one.
  double size = std::max(minor, major / plan.probes);
  plan.level = std::clamp(std::log2(std::max(size, 1.0)), 0.0, double(std::max(0, levels - 1)));
  if (plan.probes > 1) {
    double su = a >= b ? f.ua : f.ub, sv = a >= b ? f.va : f.vb;
    plan.step_u = su / plan.probes;
    plan.step_v = sv / plan.probes;
  }
  return plan;
}

namespace {

// Adds the level's bilinear colour at (u, v), times the weight, to the sum; u is in [0, 1), and so is v
// when it repeats. In single precision: this runs for every probe.
template <texel_kind K>
void add_bilinear_of(const image_level &l, double u, double v, wrap_mode v_wrap, float weight, float sum[3]) {
  float fx = float(u) * l.width - 0.5f, fy = float(v) * l.height - 0.5f;
  // fx >= -0.5, so truncating fx + 1 is the floor plus one.
  int x0 = int(fx + 1) - 1, x1 = x0 + 1;
  float ax = fx - x0;
  if (x0 < 0) x0 = l.width - 1;
  if (x1 == l.width) x1 = 0;
  int y0, y1;
  float ay;
  if (v_wrap == wrap_mode::repeat) {
    y0 = int(fy + 1) - 1;
    ay = fy - y0;
    y1 = y0 + 1 == l.height ? 0 : y0 + 1;
    if (y0 < 0) y0 = l.height - 1;
  } else {
    fy = std::clamp(fy, -1.0f, float(l.height));
    y0 = int(std::floor(fy));
    ay = fy - y0;
    y1 = std::min(y0 + 1, l.height - 1);
    y0 = std::clamp(y0, 0, l.height - 1);
  }
  const size_t r0 = size_t(y0) * l.width, r1 = size_t(y1) * l.width;
  float w00 = weight * (1 - ax) * (1 - ay), w10 = weight * ax * (1 - ay);
  float w01 = weight * (1 - ax) * ay, w11 = weight * ax * ay;
  float p00[3], p10[3], p01[3], p11[3];
  fetch<K>(l.texels.data(), r0 + x0, p00);
  fetch<K>(l.texels.data(), r0 + x1, p10);
  fetch<K>(l.texels.data(), r1 + x0, p01);
  fetch<K>(l.texels.data(), r1 + x1, p11);
  for (int c = 0; c < 3; ++c) sum[c] += w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c];
}

void add_bilinear(const image_level &l, double u, double v, wrap_mode v_wrap, float weight, float sum[3]) {
  switch (l.kind) {
    case texel_kind::u8:
      return add_bilinear_of<texel_kind::u8>(l, u, v, v_wrap, weight, sum);
    case texel_kind::u16:
      return add_bilinear_of<texel_kind::u16>(l, u, v, v_wrap, weight, sum);
    case texel_kind::f16:
      return add_bilinear_of<texel_kind::f16>(l, u, v, v_wrap, weight, sum);
    case texel_kind::f32:
      return add_bilinear_of<texel_kind::f32>(l, u, v, v_wrap, weight, sum);
  }
}

}  // namespace

vec3 filtered_lookup(const texture &t, double u, double v, const uv_footprint &footprint, wrap_mode v_wrap) {
  if (t.width <= 0 || t.height <= 0 || !std::isfinite(u) || !std::isfinite(v)) return {1, 1, 1};
  int levels = 1 + int(t.mips.size());
  lookup_plan plan = plan_lookup(t.width, t.height, levels, footprint);
  int fine = int(plan.level);
  float blend = float(plan.level - fine);
  const image_level &lo = level_of(t, fine), &hi = level_of(t, std::min(fine + 1, levels - 1));
  float share = 1.0f / plan.probes;
  float sum[3] = {0, 0, 0};
  for (int i = 0; i < plan.probes; ++i) {
    double offset = i - (plan.probes - 1) * 0.5;
    double pu = u + plan.step_u * offset, pv = v + plan.step_v * offset;
    pu -= std::floor(pu);
    if (v_wrap == wrap_mode::repeat) pv -= std::floor(pv);
    if (blend < 1) add_bilinear(lo, pu, pv, v_wrap, share * (1 - blend), sum);
    if (blend > 0) add_bilinear(hi, pu, pv, v_wrap, share * blend, sum);
  }
  return {sum[0], sum[1], sum[2]};
}

}  // namespace krender
