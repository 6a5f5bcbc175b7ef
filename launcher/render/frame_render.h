// One picture of the world through a camera: anti-aliasing samples with a pixel filter, motion-blur time
// slices, region, film gate and aspect, on several threads.
#pragma once

#include <optional>
#include <vector>

#include "pixel_filter.h"
#include "tracer.h"

namespace krender {

struct camera_view {
  vec3 eye, forward{0, 0, -1}, right{1, 0, 0}, up{0, 1, 0};
  double fov = 45;  // degrees, across the film gate's width
  double film_aspect = 4.0 / 3.0;
};

// A camera looking from the eye at the aim point, with the world's up as close to its up as can be.
camera_view make_camera(vec3 eye, vec3 aim, double fov, double film_aspect);

// The world at one moment of the shutter and the camera at that moment.
struct time_slice {
  const world *scene;
  camera_view camera;
};

struct frame_request {
  int width = 320, height = 240;
  double device_aspect = 0;  // 0: square pixels
  bool ignore_film_gate = true;
  // Region in pixels, inclusive; y counts from the bottom row. Unset sides are the image's edges.
  std::optional<int> x_left, x_right, y_low, y_high;
  int samples = 1;
  pixel_filter filter;
  trace_options options;
  double gamma = 1;
  int threads = 1;
  int band_rows = 8;
  unsigned seed = 0;  // varies the sample pattern from frame to frame
};

// Colour (premultiplied by coverage), alpha (coverage) and depth (distance along the camera's axis, 0 where
// nothing was hit), rows from the top down.
struct frame_buffer {
  int width = 0, height = 0;
  std::vector<float> rgba;
  std::vector<float> depth;
};

// Pixel bounds of the region as top-first rows and columns [x0, x1] x [y0, y1]; empty when x0 > x1 or y0 >
// y1.
struct pixel_bounds {
  int x0, x1, y0, y1;
  bool empty() const { return x0 > x1 || y0 > y1; }
};
pixel_bounds region_bounds(const frame_request &request);

void render_frame(const frame_request &request, const std::vector<time_slice> &slices, frame_buffer &out);

}  // namespace krender
