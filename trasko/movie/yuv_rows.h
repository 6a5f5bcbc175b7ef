// R'G'B'A rows of floats (0..1) into the planes of a video frame: BT.709 luma and colour difference in the
// video (limited) range at 8 or 10 bits, chroma halved across (co-sited with the even luma samples, weights 1
// 2 1) and, for 4:2:0, down (two rows averaged, centred between them); alpha in the full range.
#pragma once

#include <cstddef>
#include <cstdint>

struct yuv_layout {
  int bits = 10;       // 8: one byte per sample; 10: two bytes, little-endian
  int chroma_x = 1;    // log2 of the chroma's horizontal step (0 for 4:4:4)
  int chroma_y = 0;    // log2 of its vertical step (1 for 4:2:0)
  bool alpha = false;  // a fourth plane
};

struct yuv_planes {
  uint8_t *data[4];
  int stride[4];  // bytes
};

// Converts the rows of one chroma row: 1 << chroma_y rows of `width` pixels (R, G, B, A floats within 0..1,
// rows `row_pixels` apart) that are luma rows `y` onwards of the frame.
void rgba_to_yuv(const float *rows, size_t row_pixels, int width, int y, const yuv_layout &layout,
                 const yuv_planes &out);
