// PXB reader: a 1024-byte little-endian header, then per row run records of count, R, G, B, 255 - A.
#include <cstring>

#include "byte_reader.h"
#include "readers.h"

namespace pelk {

namespace {
const uint8_t pxb_magic[8] = {'I', 'I', 0x00, 0x04, 0x02, 0x00, 0x01, 0x00};
}

bool is_pxb(bytes_in in) {
  return in.size() >= 8 && std::memcmp(in.data(), pxb_magic, 8) == 0;
}

picture read_pxb(bytes_in in, const limits &lim) {
  byte_reader r(in);
  if (std::memcmp(r.take(2), "II", 2) != 0) throw bad_input("PXB: no II byte-order mark");
  uint16_t header_size = r.le16();
  r.skip(4);
  uint16_t bits = r.le16(), channels = r.le16();
  r.skip(2);
  uint32_t w = r.le16(), h = r.le16();
  int32_t x = int16_t(r.le16()), y = int16_t(r.le16());
  if (bits != 8 || channels != 4)
    throw bad_input(format_text("PXB: %u channels of %u bits not supported", channels, bits));
  require_input(uint64_t(header_size) + uint64_t(h) * 5, in.size(), "PXB", w,
                h);  // a record per row at least
  picture pic;
  allocate(pic, w, h, true, true, 1, lim);
  pic.origin_x = x;
  pic.origin_y = y;
  r.seek(header_size);
  // Rows come bottom row first; a count of 0 covers the rest of the row and ends it.
  for (uint32_t fy = 0; fy < h; fy++) {
    uint8_t *out = pic.row(h - 1 - fy);
    for (uint32_t px = 0;;) {
      const uint8_t *p = r.take(5);
      uint32_t n = p[0] == 0 ? w - px : p[0];
      if (n > w - px) throw bad_input(format_text("PXB: a run of %u passes the end of the row", n));
      uint8_t v[4] = {p[1], p[2], p[3], uint8_t(255 - p[4])};
      for (; n > 0; n--, px++) std::memcpy(out + size_t(px) * 4, v, 4);
      if (p[0] == 0) break;
    }
  }
  return pic;
}

// The header and at worst a 5-byte record a pixel.
uint64_t need_pxb(bytes_in head) {
  byte_reader r(head);
  r.seek(2);
  uint64_t header = r.le16();
  r.seek(14);
  uint64_t w = r.le16(), h = r.le16();
  return header + (w + 1) * h * 5;
}

}  // namespace pelk
