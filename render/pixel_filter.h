// Pixel filters for anti-aliasing: the separable weight of a sample at a distance from a pixel's centre.
#pragma once

namespace krender {

// Codes as the render flags give them.
enum class filter_type {
  box = 0,
  catmullrom = 1,
  triangle = 2,
  sinc = 3,
  gaussian = 4,
  quadraticbspline = 5
};

struct pixel_filter {
  filter_type type = filter_type::box;
  double radius = 0.5;  // in pixels; weights are 0 from here on
  double weight(double distance) const;
  // Weight of a sample offset (dx, dy) from the pixel centre.
  double weight(double dx, double dy) const { return weight(dx) * weight(dy); }
};

// The filter for a code; codes without a filter here (the plug-in filter) fall back to the box.
pixel_filter make_filter(int code, bool use_filter);

}  // namespace krender
