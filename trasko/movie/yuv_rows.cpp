// BT.709 R'G'B' to Y'CbCr rows, in the video range at 8 or 10 bits, with the chroma filtered down.
#include "movie/yuv_rows.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Converts one chroma row's worth of RGBA floats into Y'CbCr planes. rgba_to_yuv picks the sample
// type by bit depth, and convert writes each luma and alpha row at once while summing colour
// differences, which it then averages, filters and stores as one chroma row. The first row, y,
// must be a multiple of the rows per chroma row.
constexpr float kr = 0.2126f, kb = 0.0722f, kg = 1.f - kr - kb;

// Rounded to nearest and held to 0..top.
inline int code_of(float code, int top) {
  return std::min(std::max(int(code + 0.5f), 0), top);
}

template <typename Sample>
void put(uint8_t *plane, int x, float code, int top) {
  reinterpret_cast<Sample *>(plane)[x] = Sample(code_of(code, top));
}

template <typename Sample>
void convert(const float *rows, size_t row_pixels, int width, int y, const yuv_layout &l,
             const yuv_planes &out) {
  const int top = (1 << l.bits) - 1;
  // Offsets and gains are the 8-bit ones scaled up: at 10 bits the factor is 4, so luma runs from
  // 64 to 940 and chroma centres on 512.
  const float scale = float(1 << (l.bits - 8));
  const float y_off = 16.f * scale, y_gain = 219.f * scale, c_off = 128.f * scale, c_gain = 224.f * scale;
  const int lines = 1 << l.chroma_y;
  // Colour differences of the chroma row at full width (rows averaged for 4:2:0), then filtered across.
  thread_local std::vector<float> cb, cr;
  // The buffers keep their memory between calls, so they must be zeroed before the sums below.
  cb.assign(size_t(width), 0.f);
  cr.assign(size_t(width), 0.f);
  for (int k = 0; k < lines; ++k) {
    const float *p = rows + size_t(k) * row_pixels * 4;
    uint8_t *luma = out.data[0] + size_t(y + k) * size_t(out.stride[0]);
    Sample *luma_out = reinterpret_cast<Sample *>(luma);
    float *cb_sum = cb.data(), *cr_sum = cr.data();
    for (int x = 0; x < width; ++x) {
      const float r = p[4 * x], g = p[4 * x + 1], b = p[4 * x + 2];
      const float yy = kr * r + kg * g + kb * b;
      luma_out[x] = Sample(code_of(y_off + y_gain * yy, top));
      // The factor brings the difference within -0.5 to 0.5: pure blue has yy 0.0722, and 0.9278 /
      // 1.8556 is 0.5.
      cb_sum[x] += (b - yy) * (1.f / (2.f * (1.f - kb)));
      cr_sum[x] += (r - yy) * (1.f / (2.f * (1.f - kr)));
    }
    if (l.alpha) {
      Sample *alpha = reinterpret_cast<Sample *>(out.data[3] + size_t(y + k) * size_t(out.stride[3]));
      // Alpha uses the full code range, 0 to top, unlike luma.
      for (int x = 0; x < width; ++x) alpha[x] = Sample(code_of(p[4 * x + 3] * float(top), top));
    }
  }
  const float per_line = 1.f / float(lines);
  const int cy = y >> l.chroma_y;
  uint8_t *u = out.data[1] + size_t(cy) * size_t(out.stride[1]);
  uint8_t *v = out.data[2] + size_t(cy) * size_t(out.stride[2]);
  if (l.chroma_x == 0) {
    for (int x = 0; x < width; ++x) {
      put<Sample>(u, x, c_off + c_gain * cb[size_t(x)] * per_line, top);
      put<Sample>(v, x, c_off + c_gain * cr[size_t(x)] * per_line, top);
    }
    return;
  }
  // The 1-2-1 weights add up to 4, so a quarter, shared among the summed rows, keeps a flat colour
  // unchanged.
  const float w = 0.25f * per_line;
  for (int x = 0, j = 0; x < width; x += 2, ++j) {
    // Neighbours are clamped at the edges: at x 0 the left one is column 0 itself.
    const size_t l0 = size_t(std::max(x - 1, 0)), m = size_t(x), r0 = size_t(std::min(x + 1, width - 1));
    put<Sample>(u, j, c_off + c_gain * w * (cb[l0] + 2.f * cb[m] + cb[r0]), top);
    put<Sample>(v, j, c_off + c_gain * w * (cr[l0] + 2.f * cr[m] + cr[r0]), top);
  }
}

}  // namespace

void rgba_to_yuv(const float *rows, size_t row_pixels, int width, int y, const yuv_layout &layout,
                 const yuv_planes &out) {
  if (layout.bits > 8)
    convert<uint16_t>(rows, row_pixels, width, y, layout, out);
  else
    convert<uint8_t>(rows, row_pixels, width, y, layout, out);
}
