// The frame loop over pixels: bands of rows taken by worker threads, samples traced and filtered into
// pixels.
#include "frame_render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

namespace krender {
namespace {

uint64_t mix(uint64_t z) {
  z += 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// A number in [0, 1) that depends only on its inputs, so pictures do not depend on the thread count.
double random01(uint64_t a, uint64_t b, uint64_t c) {
  return double(mix(mix(mix(a) ^ b) ^ c) >> 11) * (1.0 / 9007199254740992.0);
}

struct sample {
  float x, y;        // image position, pixels from the top-left corner
  float r, g, b, a;  // where nothing was hit (a = 0), the colour is the sky's
  float depth;       // 0: nothing hit
};

// A pixel's weighted sums of samples: what objects show (premultiplied by coverage) apart from the sky
// seen where they do not cover.
struct pixel_sum {
  double weight = 0, r = 0, g = 0, b = 0, a = 0;
  double sky_r = 0, sky_g = 0, sky_b = 0;
  void add(const sample &s, double w) {
    weight += w;
    a += w * s.a;
    if (s.a > 0) {
      r += w * s.r;
      g += w * s.g;
      b += w * s.b;
    } else {
      sky_r += w * s.r;
      sky_g += w * s.g;
      sky_b += w * s.b;
    }
  }
};

// With filtered textures a sample stands for its whole cell of the pixel's grid: its texture lookups are
// centred there and it is weighted there, so that the cells of a pixel add up to the pixel whatever the
// jitter.
bool weighted_by_cell(const frame_request &q) {
  return q.samples > 1 && q.options.texture_filter;
}

// The image plane: half extents of the whole image and of the film gate, in units at distance 1.
struct image_plane {
  double half_width, half_height;
  double gate_half_width, gate_half_height;
};

image_plane plane_of(const frame_request &q, const camera_view &cam) {
  double aspect = q.device_aspect > 0 ? q.device_aspect : double(q.width) / q.height;
  double across = std::tan(std::clamp(cam.fov, 0.01, 179.0) * M_PI / 360.0);
  double film = cam.film_aspect > 0 ? cam.film_aspect : aspect;
  image_plane p;
  if (q.ignore_film_gate || film >= aspect) {
    // The gate's width fills the image's width.
    p.half_width = across;
    p.half_height = across / aspect;
  } else {
    // A narrower gate fills the image's height.
    p.half_height = across / film;
    p.half_width = p.half_height * aspect;
  }
  p.gate_half_width = q.ignore_film_gate ? p.half_width : across;
  p.gate_half_height = q.ignore_film_gate ? p.half_height : across / film;
  return p;
}

struct band_worker {
  const frame_request &q;
  const std::vector<time_slice> &slices;
  const std::vector<image_plane> &planes;
  pixel_bounds region;
  int reach;  // pixels beyond a pixel whose samples its filter reaches
  int grid_x, grid_y;
  frame_buffer &out;
  std::vector<sample> samples;
  // Samples weighted at their cells' centres sit at the same places in every pixel: their filter weights,
  // by neighbour row, neighbour column and sample; empty when samples are weighted where they fell.
  const std::vector<double> &cell_weights;
  // Samples weighted where they fell: each one's weights across the columns and rows it reaches.
  std::vector<double> x_weights, y_weights;

  sample trace_sample(int px, int py, int s) {
    sample out_sample{};
    double jx = 0.5, jy = 0.5;
    if (q.samples > 1) {
      jx = ((s % grid_x) + random01(px, py, uint64_t(s) * 2 + q.seed * 1000003ull)) / grid_x;
      jy = ((s / grid_x) + random01(py, px, uint64_t(s) * 2 + 1 + q.seed * 1000003ull)) / grid_y;
    }
    // The centre of the sample's cell of the pixel's grid.
    double cx = ((s % grid_x) + 0.5) / grid_x, cy = ((s / grid_x) + 0.5) / grid_y;
    bool by_cell = weighted_by_cell(q);
    out_sample.x = float(px + (by_cell ? cx : jx));
    out_sample.y = float(py + (by_cell ? cy : jy));
    size_t k =
        slices.size() == 1 ? 0 : (s + size_t(random01(px, py, q.seed) * slices.size())) % slices.size();
    const time_slice &slice = slices[k];
    const image_plane &p = planes[k];
    double u = ((px + jx) / q.width * 2 - 1) * p.half_width;
    double v = (1 - (py + jy) / q.height * 2) * p.half_height;
    if (std::fabs(u) > p.gate_half_width || std::fabs(v) > p.gate_half_height) return out_sample;
    const camera_view &c = slice.camera;
    vec3 through = c.forward + c.right * u + c.up * v;
    // The sample's share of its pixel (its cell of the grid), as a cone from the eye.
    double spread = 2 * p.half_width / q.width / std::sqrt(double(grid_x * grid_y)) / length(through);
    ray r{c.eye, normalize(through), 0, spread};
    if (by_cell) {
      r.share_centre = normalize(c.forward + c.right * (((px + cx) / q.width * 2 - 1) * p.half_width) +
                                 c.up * ((1 - (py + cy) / q.height * 2) * p.half_height));
    }
    hit_record hit;
    if (!intersect(*slice.scene, r, 1e-9, std::numeric_limits<double>::infinity(), hit)) {
      if (q.options.backdrop) {
        vec3 sky = q.options.backdrop->seen(r);
        out_sample.r = float(sky.x);
        out_sample.g = float(sky.y);
        out_sample.b = float(sky.z);
      }
      return out_sample;
    }
    vec3 colour = shade(*slice.scene, r, hit, q.options, 0);
    out_sample.r = float(colour.x);
    out_sample.g = float(colour.y);
    out_sample.b = float(colour.z);
    out_sample.a = 1;
    out_sample.depth = float(dot(hit.point - c.eye, c.forward));
    return out_sample;
  }

  // Rows y0..y1 (top-first, inclusive) of the region.
  void run_band(int y0, int y1) {
    int sy0 = std::max(0, y0 - reach), sy1 = std::min(q.height - 1, y1 + reach);
    int sx0 = std::max(0, region.x0 - reach), sx1 = std::min(q.width - 1, region.x1 + reach);
    int cols = sx1 - sx0 + 1, n = q.samples;
    samples.resize(size_t(cols) * (sy1 - sy0 + 1) * n);
    for (int y = sy0; y <= sy1; ++y)
      for (int x = sx0; x <= sx1; ++x)
        for (int s = 0; s < n; ++s)
          samples[(size_t(y - sy0) * cols + (x - sx0)) * n + s] = trace_sample(x, y, s);
    // The filter is separable: without the frame's cell table, each sample's weights across the columns
    // and rows it reaches, once.
    int span = 2 * reach + 1;
    if (cell_weights.empty()) {
      x_weights.resize(samples.size() * size_t(span));
      y_weights.resize(samples.size() * size_t(span));
      for (int y = sy0; y <= sy1; ++y)
        for (int x = sx0; x <= sx1; ++x)
          for (int s = 0; s < n; ++s) {
            size_t i = (size_t(y - sy0) * cols + (x - sx0)) * n + s;
            for (int k = 0; k < span; ++k) {
              x_weights[i * span + k] = q.filter.weight(samples[i].x - (x + k - reach + 0.5));
              y_weights[i * span + k] = q.filter.weight(samples[i].y - (y + k - reach + 0.5));
            }
          }
    }
    for (int y = y0; y <= y1; ++y)
      for (int x = region.x0; x <= region.x1; ++x) {
        pixel_sum sum;
        for (int ny = std::max(sy0, y - reach); ny <= std::min(sy1, y + reach); ++ny)
          for (int nx = std::max(sx0, x - reach); nx <= std::min(sx1, x + reach); ++nx) {
            size_t first = (size_t(ny - sy0) * cols + (nx - sx0)) * n;
            const sample *sp = &samples[first];
            // This pixel lies x - nx columns and y - ny rows from the sample's own.
            int kx = x - nx + reach, ky = y - ny + reach;
            const double *table = cell_weights.empty()
                                      ? nullptr
                                      : &cell_weights[(size_t(span - 1 - ky) * span + (span - 1 - kx)) * n];
            for (int s = 0; s < n; ++s) {
              double w =
                  table ? table[s] : x_weights[(first + s) * span + kx] * y_weights[(first + s) * span + ky];
              if (w != 0) sum.add(sp[s], w);
            }
          }
        const sample *own = &samples[(size_t(y - sy0) * cols + (x - sx0)) * n];
        if (sum.weight <= 1e-12) {
          // A filter whose weights cancel here: the pixel's own samples, evenly.
          sum = pixel_sum{};
          for (int s = 0; s < n; ++s) sum.add(own[s], 1);
        }
        float depth = 0;
        for (int s = 0; s < n; ++s)
          if (own[s].a > 0 && (depth == 0 || own[s].depth < depth)) depth = own[s].depth;
        store(x, y, sum, depth);
      }
  }

  // Colour channels hold the objects premultiplied by their coverage plus the sky where they do not cover;
  // alpha is the objects' coverage alone. Values above 1 stay for the float formats; the integer ones clip
  // when they pack.
  void store(int x, int y, const pixel_sum &sum, float depth) {
    double a = std::clamp(sum.a / sum.weight, 0.0, 1.0), open = 1 - a;
    double c[3] = {sum.r / sum.weight, sum.g / sum.weight, sum.b / sum.weight};
    double sky[3] = {sum.sky_r / sum.weight, sum.sky_g / sum.weight, sum.sky_b / sum.weight};
    bool gamma = q.gamma > 0 && q.gamma != 1;
    for (int i = 0; i < 3; ++i) {
      double &v = c[i];
      v = a > 0 ? std::max(0.0, v) : 0;
      if (gamma && a > 0) v = std::pow(v / a, 1 / q.gamma) * a;
      double s = std::max(0.0, sky[i]);
      if (s > 0 && open > 0) {
        if (gamma) s = std::pow(s / open, 1 / q.gamma) * open;
        v += s;
      }
    }
    float *p = out.colour_at(x, y);
    p[0] = float(c[0]);
    p[1] = float(c[1]);
    p[2] = float(c[2]);
    p[3] = float(a);
    *out.depth_at(x, y) = depth;
  }
};

}  // namespace

camera_view make_camera(vec3 eye, vec3 aim, double fov, double film_aspect) {
  camera_view c;
  c.eye = eye;
  c.fov = fov;
  c.film_aspect = film_aspect;
  vec3 f = normalize(aim - eye);
  if (length(f) == 0) f = {0, 0, -1};
  vec3 up{0, 1, 0};
  if (std::fabs(dot(f, up)) > 0.999) up = {0, 0, f.y > 0 ? 1.0 : -1.0};
  c.forward = f;
  c.right = normalize(cross(f, up));
  c.up = cross(c.right, f);
  return c;
}

pixel_bounds region_bounds(const frame_request &q) {
  int xl = std::max(0, q.x_left.value_or(0)), xr = std::min(q.width - 1, q.x_right.value_or(q.width - 1));
  int yl = std::max(0, q.y_low.value_or(0)), yh = std::min(q.height - 1, q.y_high.value_or(q.height - 1));
  return {xl, xr, q.height - 1 - yh, q.height - 1 - yl};
}

namespace {

int filter_reach(const frame_request &q) {
  return std::max(0, int(std::ceil(q.filter.radius - 0.5 - 1e-9)));
}

int worker_count(const frame_request &q, int bands) {
  return std::clamp(q.threads, 1, std::max(1, bands));
}

}  // namespace

double frame_memory(const frame_request &q) {
  pixel_bounds region = region_bounds(q);
  if (region.empty()) return 0;
  double cols = region.x1 - region.x0 + 1, rows = region.y1 - region.y0 + 1;
  double held = q.region_only ? cols * rows : double(q.width) * q.height;
  int band = std::max(1, q.band_rows), reach = filter_reach(q);
  int bands = int((rows + band - 1) / band);
  double band_samples = double(std::min<double>(band, rows) + 2 * reach) * (cols + 2 * reach) *
                        std::max(1, q.samples) * sizeof(sample);
  return held * 5 * sizeof(float) + worker_count(q, bands) * band_samples;
}

namespace {

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, bytes < 10e6 ? "%.1f MB" : "%.0f MB", bytes / 1e6);
  return text;
}

}  // namespace

bool fit_memory(frame_request &q, double limit, const std::string &what, std::string &error) {
  double first = frame_memory(q);
  if (first <= limit) return true;
  q.band_rows = 1;
  while (frame_memory(q) > limit && q.threads > 1) --q.threads;
  if (frame_memory(q) <= limit) return true;
  error = "The frame needs " + megabytes(frame_memory(q)) + " for its buffers, more than the " +
          megabytes(limit) + " " + what + "; nothing was rendered.";
  return false;
}

void render_frame(const frame_request &q, const std::vector<time_slice> &slices, frame_buffer &out) {
  pixel_bounds region = region_bounds(q);
  if (q.region_only && !region.empty()) {
    out.width = q.width;
    out.height = q.height;
    out.x0 = region.x0;
    out.y0 = region.y0;
    out.cols = region.x1 - region.x0 + 1;
    out.rows = region.y1 - region.y0 + 1;
    out.rgba.assign(size_t(out.cols) * out.rows * 4, 0.0f);
    out.depth.assign(size_t(out.cols) * out.rows, 0.0f);
  } else {
    out.whole(q.width, q.height);
  }
  const sky *backdrop = q.options.backdrop;
  out.sky_behind = backdrop && (backdrop->environment || length(backdrop->background) > 0);
  if (region.empty() || slices.empty() || q.samples < 1) return;
  std::vector<image_plane> planes;
  for (const time_slice &s : slices) planes.push_back(plane_of(q, s.camera));
  int reach = filter_reach(q);
  int grid_x = int(std::ceil(std::sqrt(double(q.samples))));
  int grid_y = (q.samples + grid_x - 1) / grid_x;
  int band = std::max(1, q.band_rows);
  int bands = (region.y1 - region.y0 + band) / band;
  std::vector<double> cell_weights;
  if (weighted_by_cell(q))
    for (int oy = -reach; oy <= reach; ++oy)
      for (int ox = -reach; ox <= reach; ++ox)
        for (int s = 0; s < q.samples; ++s)
          cell_weights.push_back(q.filter.weight(ox + ((s % grid_x) + 0.5) / grid_x - 0.5,
                                                 oy + ((s / grid_x) + 0.5) / grid_y - 0.5));
  std::atomic<int> next{0};
  auto work = [&] {
    band_worker w{q, slices, planes, region, reach, grid_x, grid_y, out, {}, cell_weights, {}, {}};
    for (int b; (b = next.fetch_add(1)) < bands;) {
      int y0 = region.y0 + b * band;
      w.run_band(y0, std::min(region.y1, y0 + band - 1));
    }
  };
  int threads = worker_count(q, bands);
  std::vector<std::thread> pool;
  try {
    for (int i = 1; i < threads; ++i) pool.emplace_back(work);
  } catch (const std::system_error &) {
    // No more threads to be had (a process or memory limit): the ones that started share the bands.
  }
  work();
  for (std::thread &t : pool) t.join();
}

}  // namespace krender
