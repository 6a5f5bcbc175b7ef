// The run-length Targa writer: true colour with or without alpha, or grey, rows in arrival order.
#include <vector>

#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

// Packs each row into run and raw packets behind an 18-byte header. write_targa derives the pixel
// size from the input's channels and hands targa_encode_row to write_encoded_rows, which does the
// reading, writing and error reports. Packets never cross a row, as each row is encoded
// separately.
constexpr size_t max_packet = 128;

void put_pixel(std::vector<uint8_t> &out, uint32_t argb, int bytes_per_pixel) {
  const uint8_t b = uint8_t(argb), g = uint8_t(argb >> 8), r = uint8_t(argb >> 16), a = uint8_t(argb >> 24);
  // A grey pixel is represented by its green byte.
  if (bytes_per_pixel == 1) return out.push_back(g);
  out.insert(out.end(), {b, g, r});
  if (bytes_per_pixel == 4) out.push_back(a);
}

}  // namespace

void targa_encode_row(std::span<const uint32_t> px, int bytes_per_pixel, std::vector<uint8_t> &out) {
  const size_t n = px.size();
  size_t pos = 0;
  while (pos < n) {
    size_t run = 1;
    while (pos + run < n && run < max_packet && px[pos + run] == px[pos]) ++run;
    if (run >= 2) {
      // The top bit marks a run and the rest is the length less one: five equal pixels give 0x84.
      out.push_back(uint8_t((run - 1) | 0x80));
      put_pixel(out, px[pos], bytes_per_pixel);
      pos += run;
      continue;
    }
    // The next pixel, if there is one, differs, so a stretch stopped by a pair has raw of at least
    // 2 and keeps a pixel after the step back. A B C C gives raw A B, then a run of two C.
    size_t raw = 1;
    while (pos + raw < n && raw < max_packet && px[pos + raw] != px[pos + raw - 1]) ++raw;
    // Two equal pixels stopped the stretch: the earlier one starts the next run.
    if (pos + raw < n && raw < max_packet) --raw;
    out.push_back(uint8_t(raw - 1));
    for (size_t i = 0; i < raw; ++i) put_pixel(out, px[pos + i], bytes_per_pixel);
    pos += raw;
  }
}

void write_targa(const conversion &c) {
  input_shape in;
  if (!read_shape(c.input, in)) return report(c, c.input_name);
  // Alpha decides first, so a grey input with alpha is written as 32-bit colour.
  const int bits = in.alpha() ? 32 : in.colour() ? 24 : 8;
  uint8_t header[18] = {};
  header[2] = bits == 8 ? 11 : 10;
  fl_put_le16(&header[12], uint16_t(in.width));
  fl_put_le16(&header[14], uint16_t(in.height));
  header[16] = uint8_t(bits);
  header[17] = bits == 32 ? 8 : 0;

  output_stream out(c.output_name, "w");
  if (!out) return report(c, c.output_name);
  verbose_line(c, "RLE tga format %dx%dx%d\n", in.width, in.height, bits);
  if (!out.write(header, sizeof header)) return report(c, c.output_name);

  const int bytes_per_pixel = bits / 8;
  const auto encode = [bytes_per_pixel](std::span<const uint32_t> pixels, std::vector<uint8_t> &encoded) {
    targa_encode_row(pixels, bytes_per_pixel, encoded);
  };
  if (!write_encoded_rows(c, out, in.width, in.height, encode)) return;
  if (out.close() != 0) report(c, c.output_name);
}
