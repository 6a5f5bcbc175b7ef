// Spans of one axis: which source pixels make each destination pixel, and with what integer weights.
#include <cmath>
#include <cstdlib>

#include "zoom_internal.h"

namespace fl_zoom_impl {
namespace {

// Truncation towards zero kept inside lo..hi (a value that is no number gives lo).
int clamp_trunc(double v, int lo, int hi) {
  if (!(v >= lo)) return lo;
  if (v > hi) return hi;
  return int(v);
}

// The kernel's running sum at a fractional table position, linearly between samples.
double running_sum(const kernel &k, double x) {
  if (!(x >= 0) && !(x > -1)) return 0;  // j < 0, or no number
  if (x >= table_size - 1) return k.table[table_size - 1];
  int j = int(x);  // towards zero: -1 < x < 0 gives j = 0
  return k.table[size_t(j)] + double(k.table[size_t(j) + 1] - k.table[size_t(j)]) * (x - j);
}

// Cuts the weak tails of a span and turns its weights into integers adding up to about 16384. False when no
// weight is left.
bool normalise(std::vector<double> &w, int &first) {
  double sum = 0, magnitude = 0;
  for (double v : w) sum += v, magnitude += std::fabs(v);
  if (sum == 0) sum = magnitude;
  if (sum == 0 || !std::isfinite(sum)) return false;
  double t = std::fabs(sum) * 0.02 / double(w.size());
  while (!w.empty() && w.back() >= -t && w.back() <= t) w.pop_back();
  size_t start = 0;
  while (start < w.size() && w[start] >= -t && w[start] <= t) start++;
  w.erase(w.begin(), w.begin() + long(start));
  first += int(start);
  double g = 0;
  magnitude = 0;
  for (double v : w) g += v, magnitude += std::fabs(v);
  if (g == 0) g = magnitude;
  if (g == 0 || !std::isfinite(g)) return false;
  double f = std::fabs(one / g);
  // Integer weights far beyond 16384 come only from kernels that nearly cancel out; they are held to a range
  // whose sums cannot overflow.
  constexpr double limit = double(1 << 24);
  for (double &v : w) {
    double r = f * v + 0.5;
    v = !std::isfinite(r) ? 0 : r > limit ? limit : r < -limit ? -limit : std::trunc(r);
  }
  return true;
}

}  // namespace

void make_spans(span_set &out, int source, int dest, float blur, float phase, const kernel &k) {
  out.spans.assign(size_t(dest), span{});
  out.weights.clear();
  out.largest = 0;
  out.magnitude = one;
  const double S = source, N = dest, R = k.radius;
  const double m = S / N;
  const bool growing = dest > source;
  const double o = growing ? 1 : m;
  const double r = growing ? 2 * S : 2 * N;
  const double q = r * double(blur) * 0.01;
  double s;
  if (blur >= 0) {
    s = q > 1 ? q : 1;
  } else {
    s = 1 / (1 - q);
    if (!(s > 0)) s = 0.0001;
  }
  const double u = o * s;
  const double w = u * R + (growing ? 0.5 : 0);
  const double C = 511 / (2 * R);
  std::vector<double> weights;
  for (int i = 0; i < dest; i++) {
    span &sp = out.spans[size_t(i)];
    const double E = (i + double(phase)) * m;
    int first = clamp_trunc(E - w + 0.000001, 0, source - 1);
    int last = clamp_trunc(E + w - 0.000001, first, source - 1);
    bool single = last == first;
    if (!single) {
      weights.clear();
      for (int kx = first; kx <= last; kx++)
        weights.push_back(running_sum(k, ((kx + 1 - E) / u + R) * C) -
                          running_sum(k, ((kx - E) / u + R) * C));
      single = !normalise(weights, first);
    }
    if (single) {
      sp.first = clamp_trunc(E, 0, source - 1);
      sp.count = 1;
    } else {
      sp.first = first;
      sp.count = int(weights.size());
      sp.offset = uint32_t(out.weights.size());
      int64_t sum = 0;
      for (double v : weights) {
        out.weights.push_back(int32_t(v));
        sum += std::llabs(int64_t(v));
      }
      if (sum > out.magnitude) out.magnitude = sum;
    }
    if (sp.count > out.largest) out.largest = sp.count;
  }
}

}  // namespace fl_zoom_impl
