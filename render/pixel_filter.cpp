// Pixel filter weights: box, triangle, gaussian, Catmull-Rom, windowed sinc and quadratic B-spline.
#include "pixel_filter.h"

#include <cmath>

namespace krender {
namespace {

// Weighs a sample by its distance from a pixel's centre. make_filter turns a code into a type and
// its radius, and weight uses both: the radius cuts the curve off and also shapes the gaussian and
// the sinc. The other curves have fixed formulas that fit only the radii in the table.
double sinc(double x) {
  if (std::fabs(x) < 1e-9) return 1;
  double px = M_PI * x;
  return std::sin(px) / px;
}

struct filter_row {
  filter_type type;
  double radius;
};

constexpr filter_row filter_rows[] = {
    {filter_type::box, 0.5},  {filter_type::catmullrom, 2.0}, {filter_type::triangle, 1.0},
    {filter_type::sinc, 3.0}, {filter_type::gaussian, 1.5},   {filter_type::quadraticbspline, 1.5},
};

}  // namespace

double pixel_filter::weight(double distance) const {
  double x = std::fabs(distance);
  if (x > radius) return 0;
  switch (type) {
    case filter_type::box:
      return 1;
    case filter_type::triangle:
      return 1 - x;
    case filter_type::gaussian: {
      constexpr double alpha = 2.0;
      // Subtracting the value at the radius brings the curve down to 0 there instead of leaving a
      // step; the centre then weighs about 0.989, not 1.
      return std::exp(-alpha * x * x) - std::exp(-alpha * radius * radius);
    }
    case filter_type::catmullrom:
      // The two cubics meet at 0 where x is 1. Beyond that weights are negative: -0.0625 at 1.5.
      if (x < 1) return 1.5 * x * x * x - 2.5 * x * x + 1;
      return -0.5 * x * x * x + 2.5 * x * x - 4 * x + 2;
    case filter_type::sinc:
      return sinc(x) * sinc(x / radius);
    case filter_type::quadraticbspline:
      if (x < 0.5) return 0.75 - x * x;
      return 0.5 * (1.5 - x) * (1.5 - x);
  }
  return 0;
}

pixel_filter make_filter(int code, bool use_filter) {
  pixel_filter f;
  if (!use_filter) return f;
  for (const filter_row &row : filter_rows)
    if (int(row.type) == code) {
      f.type = row.type;
      f.radius = row.radius;
    }
  return f;
}

}  // namespace krender
