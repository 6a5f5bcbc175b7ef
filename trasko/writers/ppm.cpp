// The PPM raw writer: a text header, then R, G, B of every pixel from the top row down.
#include <string>
#include <vector>

#include "writers/writer_support.h"
#include "writers/writers.h"

// Turns the input into 8-bit RGB rows, reading one and writing one at a time so only a single line
// is held. The shape has to be read before the header can be built, and a failure at any point
// ends the conversion with a report naming the side that failed.
void write_ppm(const conversion &c) {
  input_shape in;
  if (!read_shape(c.input, in)) return report(c, c.input_name);
  // Set before the first row is read, because rows are written in the order they arrive.
  fl_image_set_flags(c.input, FL_IMG_TOP_FIRST, 1);

  output_stream out(c.output_name, "w");
  if (!out) return report(c, c.output_name);
  verbose_line(c, "ppm raw format %dx%d\n", in.width, in.height);
  const std::string header = "P6\n" + std::to_string(in.width) + " " + std::to_string(in.height) + "\n255\n";
  if (!out.write(header.data(), header.size())) return report(c, c.output_name);

  input_rows rows(c.input, in.width);
  std::vector<uint8_t> line(size_t(in.width) * 3);
  for (int y = 0; y < in.height; ++y) {
    const uint8_t *row = rows.next();
    if (!row) return report(c, c.input_name);
    for (int x = 0; x < in.width; ++x) {
      line[3 * x] = red8(row, x);
      line[3 * x + 1] = green8(row, x);
      line[3 * x + 2] = blue8(row, x);
    }
    if (!out.write(line)) return report(c, c.output_name);
  }
  // Closed by hand because the destructor drops the result of the close.
  if (out.close() != 0) report(c, c.output_name);
}
