// One picture of the world through a camera: anti-aliasing samples with a pixel filter, motion-blur time
// slices, region, film gate and aspect, on several threads.
#pragma once

#include <optional>
#include <string>
#include <utility>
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
  bool region_only = false;  // hold only the region's pixels; the rest of the image is empty
  unsigned seed = 0;         // varies the sample pattern from frame to frame
};

// Colour (premultiplied by coverage), alpha (coverage) and depth (distance along the camera's axis, 0 where
// nothing was hit), rows from the top down. The buffer holds the pixels of columns x0.. and rows y0.. (cols x
// rows of them); pixels of the image outside that are empty.
struct frame_buffer {
  int width = 0, height = 0;  // the whole image
  int x0 = 0, y0 = 0, cols = 0, rows = 0;
  std::vector<float> rgba;
  std::vector<float> depth;
  // A sky shows where objects do not cover: integer pictures clip colour to 1 rather than to the coverage.
  bool sky_behind = false;

  // The pixel's four values and its depth, or null outside what is held.
  const float *colour_at(int x, int y) const {
    return held(x, y) ? &rgba[(size_t(y - y0) * cols + (x - x0)) * 4] : nullptr;
  }
  float *colour_at(int x, int y) { return const_cast<float *>(std::as_const(*this).colour_at(x, y)); }
  const float *depth_at(int x, int y) const {
    return held(x, y) ? &depth[size_t(y - y0) * cols + (x - x0)] : nullptr;
  }
  float *depth_at(int x, int y) { return const_cast<float *>(std::as_const(*this).depth_at(x, y)); }
  bool held(int x, int y) const { return x >= x0 && x < x0 + cols && y >= y0 && y < y0 + rows; }
  // Holds the whole image, every pixel empty.
  void whole(int w, int h) {
    width = cols = w;
    height = rows = h;
    x0 = y0 = 0;
    rgba.assign(size_t(w) * h * 4, 0.0f);
    depth.assign(size_t(w) * h, 0.0f);
  }
};

// Pixel bounds of the region as top-first rows and columns [x0, x1] x [y0, y1]; empty when x0 > x1 or y0 >
// y1.
struct pixel_bounds {
  int x0, x1, y0, y1;
  bool empty() const { return x0 > x1 || y0 > y1; }
};
pixel_bounds region_bounds(const frame_request &request);

// Bytes the frame's buffers and the workers' sample bands take while it renders.
double frame_memory(const frame_request &request);
// Fits the frame under the limit (bytes) by narrower bands and fewer workers; false with a message giving
// both figures when even the leanest way does not fit. `what` names the limit ("that -mm allows").
bool fit_memory(frame_request &request, double limit, const std::string &what, std::string &error);

void render_frame(const frame_request &request, const std::vector<time_slice> &slices, frame_buffer &out);

}  // namespace krender
