// Ostra 24-bit reader: a 10-byte header, then per row from the top run-length packets of count, B, G, R.
#include "byte_reader.h"
#include "readers.h"

namespace pelk {

bool is_ostra(bytes_in in) {
  if (in.size() < 14) return false;
  byte_reader r(in);
  uint16_t w = r.be16(), h = r.be16();
  r.skip(4);
  return w > 0 && h > 0 && r.be16() == 24 && in[10] > 0;
}

picture read_ostra(bytes_in in, const limits &lim) {
  byte_reader r(in);
  uint32_t w = r.be16(), h = r.be16();
  int32_t x_offset = int16_t(r.be16());
  int32_t flipped_y = int16_t(r.be16());
  uint16_t bits = r.be16();
  if (bits != 24) throw bad_input(format_text("Ostra: %u bits per pixel not supported", bits));
  // A packet of 4 bytes covers at most 255 pixels of a row.
  require_input(10 + (uint64_t(w) + 254) / 255 * 4 * h, in.size(), "Ostra", w, h);
  picture pic;
  allocate(pic, w, h, true, false, 1, lim);
  pic.origin_x = x_offset;
  pic.origin_y = int32_t(h) - flipped_y - 1;  // the header counts the offset from the top
  for (uint32_t y = 0; y < h; y++) {
    uint8_t *out = pic.row(y);
    for (uint32_t x = 0; x < w;) {
      const uint8_t *p = r.take(4);
      uint32_t n = p[0];
      if (n == 0 || n > w - x)
        throw bad_input(format_text("Ostra: bad packet count %u at byte %zu", n, r.pos() - 4));
      for (; n > 0; n--, x++) out[x * 3] = p[3], out[x * 3 + 1] = p[2], out[x * 3 + 2] = p[1];
    }
  }
  return pic;
}

// The header and at worst one 4-byte packet a pixel.
uint64_t need_ostra(bytes_in head) {
  byte_reader r(head);
  uint64_t w = r.be16(), h = r.be16();
  return 10 + w * h * 4;
}

}  // namespace pelk
