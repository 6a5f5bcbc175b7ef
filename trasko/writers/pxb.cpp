// The PXB RGBA writer: a 1024-byte header, then count, R, G, B, 255 - A records per row.
#include <vector>

#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

void put_record(std::vector<uint8_t> &out, unsigned count, uint32_t argb) {
  out.insert(out.end(), {uint8_t(count), uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb),
                         uint8_t(255 - (argb >> 24))});
}

}  // namespace

void pxb_encode_row(std::span<const uint32_t> px, std::vector<uint8_t> &out) {
  const size_t n = px.size();
  for (size_t pos = 0; pos < n;) {
    size_t run = 1;
    while (pos + run < n && px[pos + run] == px[pos]) ++run;
    // Count 0 stands for the rest of the row, so every row ends with one such record.
    if (pos + run == n) return put_record(out, 0, px[pos]);
    for (size_t full = run / 255; full > 0; --full) put_record(out, 255, px[pos]);
    if (run % 255) put_record(out, unsigned(run % 255), px[pos]);
    pos += run;
  }
}

void write_pxb(const conversion &c) {
  input_shape in;
  if (!read_shape(c.input, in)) return fail(c);
  output_stream out(c.output_name, "w");
  if (!out) return report(c, c.output_name);
  verbose_line(c, "pxb RGBA format %dx%d\n", in.width, in.height);
  std::vector<uint8_t> header(1024, 0);
  header[0] = header[1] = 'I';
  const uint16_t fields[] = {
      1024, 2, 1, 8, 4, 0, uint16_t(in.width), uint16_t(in.height), uint16_t(in.x), uint16_t(in.y)};
  for (size_t i = 0; i < std::size(fields); ++i) fl_put_le16(&header[2 + 2 * i], fields[i]);
  if (!out.write(header)) return report(c, c.output_name);

  if (!write_encoded_rows(c, out, in.width, in.height, pxb_encode_row)) return;
  if (out.close() != 0) report(c, c.output_name);
}
