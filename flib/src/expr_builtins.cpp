// Built-in functions of the expression language: mathematics, Bessel functions, random numbers and `linear`.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "expr_internal.h"
#include "flib/error.h"

namespace fl_expr_detail {

// Computes the built-in functions of the expression language on float arguments, mostly by
// widening to double, calling the maths library and narrowing the result. Functions are found
// through the builtins table, whose rows give a name, an argument count and a function taking the
// argument array and an error slot. The power function stands outside the private namespace and
// also serves the pow and gam rows. The piecewise function linear takes a variable number of
// arguments and is therefore not in the table.
float power(float a, float b, int *error) {
  // A zero base gives 0 for every exponent, where std::pow would give 1 for exponent 0 and
  // infinity for negative ones.
  if (a == 0) return 0;
  // A negative base needs a whole exponent: -2 to the 3 is -8, but -2 to the 0.5 has no real value
  // and sets the error.
  if (a < 0 && std::trunc(b) != b) {
    *error = FL_DIVIDE_BY_ZERO;
    return 0;
  }
  return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(b)));
}

namespace {

using d = double;
float f(double x) {
  return static_cast<float>(x);
}

float b_sin(const float *a, int *) {
  return f(std::sin(d(a[0])));
}
float b_cos(const float *a, int *) {
  return f(std::cos(d(a[0])));
}
float b_tan(const float *a, int *) {
  return f(std::tan(d(a[0])));
}
float b_asin(const float *a, int *) {
  return f(std::asin(d(a[0])));
}
float b_acos(const float *a, int *) {
  return f(std::acos(d(a[0])));
}
float b_atan(const float *a, int *) {
  return f(std::atan(d(a[0])));
}
float b_sqrt(const float *a, int *) {
  return f(std::sqrt(d(a[0])));
}
float b_cbrt(const float *a, int *) {
  return f(std::cbrt(d(a[0])));
}
float b_abs(const float *a, int *) {
  return std::fabs(a[0]);
}
float b_min(const float *a, int *) {
  return a[0] > a[1] ? a[1] : a[0];
}
// With a NaN in either place the comparison fails, so this returns a[1], while b_min returns a[0].
float b_max(const float *a, int *) {
  return a[0] >= a[1] ? a[0] : a[1];
}
float b_exp(const float *a, int *) {
  return f(std::exp(d(a[0])));
}
float b_log(const float *a, int *) {
  return f(std::log(d(a[0])));
}
float b_log10(const float *a, int *) {
  return f(std::log10(d(a[0])));
}
float b_deg(const float *a, int *) {
  return a[0] * 57.29578f;
}
float b_rad(const float *a, int *) {
  return a[0] * 0.017453292f;
}
float b_sinc(const float *a, int *) {
  // The limit at zero, where the quotient below would be 0/0.
  if (a[0] == 0) return 1;
  double x = 3.14159265 * d(a[0]);
  return f(std::sin(x) / x);
}
float b_j0(const float *a, int *) {
  return f(::j0(d(a[0])));
}
float b_j1(const float *a, int *) {
  return f(::j1(d(a[0])));
}
float b_y0(const float *a, int *) {
  return f(::y0(d(a[0])));
}
float b_y1(const float *a, int *) {
  return f(::y1(d(a[0])));
}
// The order is truncated to an integer; orders beyond int's range (or NaN) are clamped rather than
// overflowed.
int order(float n) {
  // Tested first because clamp lets NaN through and converting NaN to int is undefined.
  if (!(n == n)) return 0;
  // The bound is the largest float below 2 to the 31.
  return static_cast<int>(std::clamp(n, -2147483520.0f, 2147483520.0f));
}
float b_jn(const float *a, int *) {
  return f(::jn(order(a[0]), d(a[1])));
}
float b_yn(const float *a, int *) {
  return f(::yn(order(a[0]), d(a[1])));
}
float b_pow(const float *a, int *error) {
  return power(a[0], a[1], error);
}
// Bends values about a fixed centre of 0.5, the same way on both sides: with g = 2, 0.75 becomes
// 0.625 and 0.25 becomes 0.375.
float b_sat(const float *a, int *error) {
  float x = a[0], g = a[1];
  if (x == 0.5f) return 0.5f;
  if (x > 0.5f) return 0.5f + 0.5f * f(std::pow(d(2 * x - 1), d(g)));
  return 0.5f - 0.5f * f(std::pow(d(1 - 2 * x), d(g)));
}
float b_rand(const float *, int *) {
  return f(d(random_draw()) / 2147483647.0);
}
float b_srand(const float *a, int *) {
  uint32_t bits;
  // Seeds from the bit pattern, so 0.25 and 0.5 give different seeds where a conversion to integer
  // would make both 0.
  std::memcpy(&bits, &a[0], sizeof bits);
  random_seed(bits);
  return a[0];
}

}  // namespace

// `echo` and `curve` take a string literal; the code calls them through their own operations, and their
// rows here only give their names and argument counts.
const builtin builtins[] = {
    {"sin", 1, b_sin},    {"cos", 1, b_cos},     {"tan", 1, b_tan},   {"asin", 1, b_asin},
    {"acos", 1, b_acos},  {"atan", 1, b_atan},   {"sqrt", 1, b_sqrt}, {"cbrt", 1, b_cbrt},
    {"abs", 1, b_abs},    {"min", 2, b_min},     {"max", 2, b_max},   {"exp", 1, b_exp},
    {"log", 1, b_log},    {"log10", 1, b_log10}, {"deg", 1, b_deg},   {"rad", 1, b_rad},
    {"sinc", 1, b_sinc},  {"j0", 1, b_j0},       {"j1", 1, b_j1},     {"y0", 1, b_y0},
    {"y1", 1, b_y1},      {"jn", 2, b_jn},       {"yn", 2, b_yn},     {"pow", 2, b_pow},
    {"gam", 2, b_pow},    {"sat", 2, b_sat},     {"rand", 0, b_rand}, {"srand", 1, b_srand},
    {"echo", 1, nullptr}, {"curve", 1, nullptr},
};
const int builtin_count = static_cast<int>(std::size(builtins));

// Piecewise-linear function of the current frame through (value, key) pairs.
float linear(int argc, const float *argv) {
  // Also guarantees at least one pair for front() and back() below.
  if (argc == 0 || argc % 2 != 0) return 0;
  std::vector<std::pair<float, float>> pairs;  // (key, value)
  // Arguments come value first, but the key is stored first to sort on. Pairs with equal keys keep
  // their argument order.
  for (int i = 0; i < argc; i += 2) pairs.emplace_back(argv[i + 1], argv[i]);
  // NaN keys sort last, so that the order stays strict whatever the arguments.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) {
    return a.first < b.first || (!std::isnan(a.first) && std::isnan(b.first));
  });
  float frame = frame_value();
  // Outside the keys the nearest end value holds; nothing is extrapolated.
  if (frame <= pairs.front().first) return pairs.front().second;
  if (frame >= pairs.back().first) return pairs.back().second;
  // Finds the last key at or below the frame, so among equal keys the later pair counts.
  size_t i = 0;
  while (i + 1 < pairs.size() && pairs[i + 1].first <= frame) ++i;
  const auto &[k0, v0] = pairs[i];
  const auto &[k1, v1] = pairs[i + 1];
  if (k0 == k1) return v0;
  // For pairs (0, 1) and (10, 11) at frame 6 this is 0 + 5 / 10 * 10 = 5.
  return v0 + (frame - k0) / (k1 - k0) * (v1 - v0);
}

}  // namespace fl_expr_detail
