// Shared by the resampler's modules: kernels, spans of source pixels with integer weights, the resampler.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "flib/zoom.h"

struct fl_expr_program;

namespace fl_zoom_impl {

constexpr int table_size = 512;
constexpr int one = 16384;  // sum of the integer weights of a span

// A kernel tabulated as running sums of its values at 512 positions from -radius to +radius.
struct kernel {
  std::string name;  // "x@<filter>" or "y@<filter>"; empty when it is never to be reused
  int references = 0;
  bool noclip = false;
  float radius = 0.5f;
  float lower = -0.5f;
  std::array<float, table_size> table{};
};

// Makes a kernel from a compiled filter program (null: the built-in box) and puts it into the kernel list.
kernel *make_kernel(const fl_expr_program *program, const std::string &name);
// The named kernel from the list, or null.
kernel *find_kernel(const std::string &name);
void release_kernel(kernel *k);
// Compiles the filter file of that name found in the standard "filters" directories; null with 112 (not
// found) or the expression error current.
fl_expr_program *load_filter(const char *name);

// Source pixels that make one destination pixel: count pixels from first, with integer weights (none for a
// single pixel) at offset in the weight table.
struct span {
  int32_t first = 0;
  int32_t count = 1;
  uint32_t offset = 0;
};

struct span_set {
  std::vector<span> spans;
  std::vector<int32_t> weights;
  int largest = 0;
  int64_t magnitude = 0;  // largest sum of weight magnitudes of a span (bounds the integer sums)
};

// Spans of one axis: source size, destination size, blur in percent, phase in the pixel, kernel.
void make_spans(span_set &out, int source, int dest, float blur, float phase, const kernel &k);

}  // namespace fl_zoom_impl

// The resampler: set-up, tables, ring of horizontally filtered rows and output rows.
struct fl_zoom : fl_row_source {
  ~fl_zoom() override;
  int get_row(uint8_t **colour, uint8_t **depth) override;
  void get_size(int *width, int *height) override;

  std::string filter;
  float blur_x = 0, blur_y = 0;
  float phase_x = 0.5f, phase_y = 0.5f;
  fl_zoom_impl::kernel *loaded_x = nullptr, *loaded_y = nullptr;
  fl_zoom_impl::kernel *active_x = nullptr, *active_y = nullptr;
  int source_w = 0, source_h = 0, dest_w = 0, dest_h = 0;
  bool valid = false;
  bool identity = false;
  int mode = 0;                // 0: 8-bit in and out; 2: 8-bit in, 16-bit out; 3: 16-bit in and out
  fl_image *source = nullptr;  // the image whose own rows feed the resampler
  bool had_packed = false;     // the image's packed-layout flag, given back on detaching

  fl_zoom_impl::span_set columns, rows;
  int ring_size = 0;
  std::vector<int32_t> column_map;  // nearest sampling
  int next_source_row = 0;
  int rows_read = 0;
  int last_row_read = -1;
  int rows_given = 0;
  int ring_head = 0;                 // slot of the oldest ring row
  std::vector<int32_t> ring_colour;  // ring_size slots of dest_w * 4 values (8.8 or 16-bit)
  std::vector<float> ring_depth;     // ring_size slots of dest_w floats
  std::vector<uint8_t> out_colour;   // dest_w * 8 bytes
  std::vector<float> out_depth;      // dest_w floats
  bool out_has_depth = false;
  bool wide = false;  // sums need 64 bits (weights of an odd kernel)
};

namespace fl_zoom_impl {
// Produces the next destination row with kernels or by nearest sampling.
int filtered_row(fl_zoom *z, uint8_t **colour, uint8_t **depth);
int nearest_row(fl_zoom *z, uint8_t **colour, uint8_t **depth);
// Takes the next row of the image's own reader (bypassing the resampler).
int source_row(fl_zoom *z, uint8_t **colour, uint8_t **depth);
}  // namespace fl_zoom_impl
