// The Ostra 24-bit writer: a five-word header, then count, B, G, R packets per row from the top.
#include <vector>

#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

// Stores the low three bytes of rgb lowest first, so count 5 with 0x102030 becomes 5, 0x30, 0x20,
// 0x10.
void put_packet(std::vector<uint8_t> &out, unsigned count, uint32_t rgb) {
  out.insert(out.end(), {uint8_t(count), uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16)});
}

}  // namespace

// Appends to out without clearing it. A count of 0 means no pixel is pending, so an empty row adds
// nothing.
void ostra_encode_row(std::span<const uint32_t> colours, std::vector<uint8_t> &out) {
  unsigned count = 0;
  uint32_t current = 0;
  for (uint32_t colour : colours) {
    if (count == 0) {
      current = colour;
      count = 1;
    } else if (colour != current) {
      put_packet(out, count, current);
      current = colour;
      // The pixel that broke the run already counts as the first of the next one.
      count = 1;
    } else if (count == 254) {
      // This pixel is the 255th, the most one count byte holds, so 300 equal pixels give packets
      // of 255 and 45.
      put_packet(out, 255, current);
      count = 0;
    } else {
      ++count;
    }
  }
  if (count > 0) put_packet(out, count, current);
}

void write_ostra(const conversion &c) {
  input_shape in;
  if (!read_shape(c.input, in)) return report(c, c.input_name);
  fl_image_set_flags(c.input, FL_IMG_TOP_FIRST, 1);
  uint8_t header[10];
  fl_put_be16(&header[0], uint16_t(in.width));
  fl_put_be16(&header[2], uint16_t(in.height));
  fl_put_be16(&header[4], uint16_t(in.x));
  // Counts the row from the opposite edge: height 100 with y 0 stores 99.
  fl_put_be16(&header[6], uint16_t(in.height - in.y - 1));
  fl_put_be16(&header[8], 24);

  output_stream out(c.output_name, "w");
  if (!out) return report(c, c.output_name);
  verbose_line(c, "ostra 24 bits format %dx%d\n", in.width, in.height);
  int written = 0;
  if (out.write(header, sizeof header)) {
    input_rows rows(c.input, in.width);
    std::vector<uint32_t> colours(in.width);
    std::vector<uint8_t> encoded;
    for (; written < in.height; ++written) {
      const uint8_t *row = rows.next();
      if (!row) break;
      // The mask drops the top byte, so pixels that differ only there still share a run.
      for (int x = 0; x < in.width; ++x) colours[x] = pixel32(row, x) & 0xFFFFFF;
      encoded.clear();
      ostra_encode_row(colours, encoded);
      if (!out.write(encoded)) break;
    }
  }
  // Falling short means the header, a read or a write failed; a close error is then not reported
  // as well.
  if (written < in.height) abort_line(c);
  if (out.close() != 0 && written == in.height) report(c, c.output_name);
}
