// The BMP 24-bit writer: uncompressed B, G, R rows from the bottom up, each padded to four bytes.
#include <vector>

#include "writers/writer_support.h"
#include "writers/writers.h"

// Writes the header, then pulls rows one by one from the input, reorders each to blue, green, red
// in one reused line buffer and writes it. `written` counts the rows that went out, so a failed
// header, read or write leaves it short of the height, which the last lines test.
void write_bmp(const conversion &c) {
  input_shape in;
  if (!read_shape(c.input, in)) return report(c, c.input_name);
  fl_image_set_flags(c.input, FL_IMG_TOP_FIRST, 0);
  // Rounds up to a multiple of four: width 5 gives 15 bytes, 15 + 3 = 18, masked to 16.
  const size_t row_size = (size_t(in.width) * 3 + 3) & ~size_t(3);
  uint8_t header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  fl_put_le32(&header[2], uint32_t(row_size * in.height + 54));
  fl_put_le32(&header[10], 54);
  fl_put_le32(&header[14], 40);
  fl_put_le32(&header[18], uint32_t(in.width));
  fl_put_le32(&header[22], uint32_t(in.height));
  fl_put_le16(&header[26], 1);
  fl_put_le16(&header[28], 24);

  output_stream out(c.output_name, "w");
  if (!out) return report(c, c.output_name);
  verbose_line(c, "BMP 24 bits format %dx%d\n", in.width, in.height);
  int written = 0;
  if (out.write(header, sizeof header)) {
    input_rows rows(c.input, in.width);
    // The pixel loop never touches the padding, so these zeros serve every row.
    std::vector<uint8_t> line(row_size, 0);
    for (; written < in.height; ++written) {
      const uint8_t *row = rows.next();
      if (!row) break;
      for (int x = 0; x < in.width; ++x) {
        line[3 * x] = blue8(row, x);
        line[3 * x + 1] = green8(row, x);
        line[3 * x + 2] = red8(row, x);
      }
      if (!out.write(line)) break;
    }
  }
  if (written < in.height) abort_line(c);
  // The close runs either way; its error is reported only for a full picture, as a short one has
  // already gone through abort_line.
  if (out.close() != 0 && written == in.height) report(c, c.output_name);
}
