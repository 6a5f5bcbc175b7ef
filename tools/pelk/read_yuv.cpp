// YUV reader: headerless 4:2:2 video frames 720 pixels wide (U, Y0, V, Y1 per pair); 486 or 576 lines by
// size.
#include <algorithm>

#include "readers.h"

namespace pelk {

namespace {

constexpr uint32_t yuv_width = 720;
constexpr size_t line_bytes = yuv_width * 2;

uint32_t lines_of(size_t size) {
  if (size == line_bytes * 486) return 486;
  if (size == line_bytes * 576) return 576;
  return 0;
}

uint8_t clamp8(int v) {
  return uint8_t(std::clamp(v, 0, 255));
}

// Studio-range Rec. 601, fixed point scaled by 65536.
void to_rgb(int y, int u, int v, uint8_t *out) {
  int c = (y - 16) * 76309, d = u - 128, e = v - 128;
  out[0] = clamp8((c + 104597 * e + 32768) >> 16);
  out[1] = clamp8((c - 25675 * d - 53279 * e + 32768) >> 16);
  out[2] = clamp8((c + 132201 * d + 32768) >> 16);
}

}  // namespace

bool is_yuv(bytes_in in) {
  return lines_of(in.size()) != 0;
}

picture read_yuv(bytes_in in, const limits &lim) {
  uint32_t lines = lines_of(in.size());
  if (!lines)
    throw bad_input(format_text("YUV: %zu bytes is not a frame of 720x486 or 720x576 (%zu or %zu bytes)",
                                in.size(), line_bytes * 486, line_bytes * 576));
  picture pic;
  allocate(pic, yuv_width, lines, true, false, 1, lim);
  for (uint32_t y = 0; y < lines; y++) {
    const uint8_t *p = in.data() + y * line_bytes;
    uint8_t *out = pic.row(y);
    for (uint32_t k = 0; k < yuv_width / 2; k++) {
      const uint8_t *q = p + k * 4;
      // The odd pixel sits between two chroma samples: take their mean where a next pair exists.
      int u1 = q[0], v1 = q[2];
      if (k + 1 < yuv_width / 2) u1 = (q[0] + q[4] + 1) / 2, v1 = (q[2] + q[6] + 1) / 2;
      to_rgb(q[1], q[0], q[2], out + k * 6);
      to_rgb(q[3], u1, v1, out + k * 6 + 3);
    }
  }
  return pic;
}

// A frame of the taller video mode.
uint64_t need_yuv(bytes_in) {
  return line_bytes * 576;
}

}  // namespace pelk
