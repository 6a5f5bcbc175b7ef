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

int wrapped(int i, int n, wrap_mode mode) {
  return mode == wrap_mode::repeat ? ((i % n) + n) % n : std::clamp(i, 0, n - 1);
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
  double fx = (u - std::floor(u)) * width - 0.5;
  double fy = (v_wrap == wrap_mode::repeat ? v - std::floor(v) : v) * height - 0.5;
  int x0 = int(std::floor(fx)), y0 = int(std::floor(std::clamp(fy, -1.0, double(height))));
  double ax = fx - x0, ay = std::clamp(fy - y0, 0.0, 1.0);
  auto at = [&](int x, int y) {
    const float *p = &rgb[(size_t(wrapped(y, height, v_wrap)) * width + wrapped(x, width, wrap_mode::repeat)) * 3];
    return vec3{p[0], p[1], p[2]};
  };
  vec3 bottom = at(x0, y0) * (1 - ax) + at(x0 + 1, y0) * ax;
  vec3 top = at(x0, y0 + 1) * (1 - ax) + at(x0 + 1, y0 + 1) * ax;
  return bottom * (1 - ay) + top * ay;
}

lookup_plan plan_lookup(int width, int height, int levels, const uv_footprint &f) {
  lookup_plan plan;
  // The axes in texels of the full-size picture.
  double a = std::hypot(f.ua * width, f.va * height), b = std::hypot(f.ub * width, f.vb * height);
  double major = std::max(a, b), minor = std::min(a, b);
  if (!(major > 0) || !std::isfinite(major)) return plan;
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

vec3 filtered_lookup(const texture &t, double u, double v, const uv_footprint &footprint, wrap_mode v_wrap) {
  int levels = 1 + int(t.mips.size());
  lookup_plan plan = plan_lookup(t.width, t.height, levels, footprint);
  int fine = int(plan.level);
  double blend = plan.level - fine;
  level_view lo = level_of(t, fine), hi = level_of(t, std::min(fine + 1, levels - 1));
  vec3 sum;
  for (int i = 0; i < plan.probes; ++i) {
    double offset = i - (plan.probes - 1) * 0.5;
    double pu = u + plan.step_u * offset, pv = v + plan.step_v * offset;
    vec3 c = bilinear(lo.width, lo.height, lo.rgb, pu, pv, v_wrap);
    if (blend > 0) c = c * (1 - blend) + bilinear(hi.width, hi.height, hi.rgb, pu, pv, v_wrap) * blend;
    sum += c;
  }
  return sum * (1.0 / plan.probes);
}

}  // namespace krender
