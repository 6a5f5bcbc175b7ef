// Mip-map levels by area averaging, the choice of level and probes for a footprint, and the filtered lookup.
#include "mip_map.h"

#include <algorithm>
#include <cmath>

#include "texture.h"

namespace krender {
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

image_level reduce(const image_level &in) {
  image_level out;
  out.width = std::max(1, in.width / 2);
  out.height = std::max(1, in.height / 2);
  std::vector<span_weights> across = reduction(in.width, out.width), down = reduction(in.height, out.height);
  // Across first, into rows of the output's width, then down.
  std::vector<float> rows(size_t(out.width) * in.height * 3, 0.0f);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      float *o = &rows[(size_t(y) * out.width + x) * 3];
      const span_weights &s = across[x];
      for (size_t k = 0; k < s.weights.size(); ++k) {
        const float *p = &in.rgb[(size_t(y) * in.width + s.first + k) * 3];
        for (int c = 0; c < 3; ++c) o[c] += s.weights[k] * p[c];
      }
    }
  out.rgb.assign(size_t(out.width) * out.height * 3, 0.0f);
  for (int y = 0; y < out.height; ++y) {
    const span_weights &s = down[y];
    for (size_t k = 0; k < s.weights.size(); ++k) {
      const float *p = &rows[size_t(s.first + k) * out.width * 3];
      float *o = &out.rgb[size_t(y) * out.width * 3];
      for (int i = 0; i < out.width * 3; ++i) o[i] += s.weights[k] * p[i];
    }
  }
  return out;
}

// The level's size and texels: 0 is the picture itself.
struct level_view {
  int width, height;
  const float *rgb;
};

level_view level_of(const texture &t, int level) {
  if (level == 0) return {t.width, t.height, t.rgb.data()};
  const image_level &l = t.mips[size_t(level - 1)];
  return {l.width, l.height, l.rgb.data()};
}

}  // namespace

std::vector<image_level> build_mip_levels(int width, int height, const std::vector<float> &rgb) {
  std::vector<image_level> levels;
  image_level current{width, height, rgb};
  while (current.width > 1 || current.height > 1) {
    current = reduce(current);
    levels.push_back(current);
  }
  return levels;
}

vec3 bilinear(int width, int height, const float *rgb, double u, double v, wrap_mode v_wrap) {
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
    const float *p = &rgb[(size_t(y) * width + x) * 3];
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
void add_bilinear(const level_view &l, double u, double v, wrap_mode v_wrap, float weight, float sum[3]) {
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
  const float *r0 = l.rgb + size_t(y0) * l.width * 3, *r1 = l.rgb + size_t(y1) * l.width * 3;
  float w00 = weight * (1 - ax) * (1 - ay), w10 = weight * ax * (1 - ay);
  float w01 = weight * (1 - ax) * ay, w11 = weight * ax * ay;
  for (int c = 0; c < 3; ++c)
    sum[c] += w00 * r0[x0 * 3 + c] + w10 * r0[x1 * 3 + c] + w01 * r1[x0 * 3 + c] + w11 * r1[x1 * 3 + c];
}

}  // namespace

vec3 filtered_lookup(const texture &t, double u, double v, const uv_footprint &footprint, wrap_mode v_wrap) {
  if (t.width <= 0 || t.height <= 0 || !std::isfinite(u) || !std::isfinite(v)) return {1, 1, 1};
  int levels = 1 + int(t.mips.size());
  lookup_plan plan = plan_lookup(t.width, t.height, levels, footprint);
  int fine = int(plan.level);
  float blend = float(plan.level - fine);
  level_view lo = level_of(t, fine), hi = level_of(t, std::min(fine + 1, levels - 1));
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
