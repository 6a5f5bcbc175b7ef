// The Kodak Cineon writer: 2048 bytes of headers, then one 10-bit-per-channel word per pixel from the top.
#include <array>
#include <cstdint>
#include <vector>

#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

// Refuses a picture too large for the 32-bit size field, then writes a filled 1024-byte block, a
// zero block of the same size and the pixels. Each 16-bit component goes through a 10-bit table,
// and three results are packed into one big-endian word. A failed read or write is reported and
// ends the function at once.
constexpr int header_size = 1024;

std::vector<uint8_t> header(const std::string &input_name, int width, int height) {
  std::vector<uint8_t> h(header_size, 0);
  auto put_float = [&](size_t at, float v) { fl_put_be32(&h[at], float_bits(v)); };
  const std::string name = fl_base_name(input_name.c_str());
  fl_put_be32(&h[0], 0x802A5FD7);
  fl_put_be32(&h[4], 2048);
  fl_put_be32(&h[8], 1024);
  fl_put_be32(&h[12], 1024);
  // The sum is done in 64 bits; write_cineon has called cineon_size_fits first, so the narrowing
  // loses nothing.
  fl_put_be32(&h[20], uint32_t(uint64_t(width) * height * 4 + 2048));
  put_text(&h[24], 8, "V4.5");
  put_text(&h[32], 100, name);
  put_text(&h[132], 12, "1994:01:01");
  put_text(&h[144], 12, "20:20:20PDT");
  h[193] = 3;
  for (int ch = 0; ch < 3; ++ch) {
    // One 28-byte record per channel, at 196, 224 and 252.
    const size_t at = 196 + 28 * size_t(ch);
    h[at + 1] = uint8_t(ch + 1);
    h[at + 2] = 10;
    fl_put_be32(&h[at + 4], uint32_t(width));
    fl_put_be32(&h[at + 8], uint32_t(height));
    put_float(at + 12, 0.0f);
    put_float(at + 16, 0.0f);
    put_float(at + 20, 1023.0f);
    put_float(at + 24, 2.0f);
  }
  const float chromaticity[] = {0.31f, 0.316f, 0.67f, 0.336f, 0.21f, 0.71f, 0.14f, 0.08f};
  for (size_t i = 0; i < 8; ++i) put_float(420 + 4 * i, chromaticity[i]);
  h[681] = 5;
  put_text(&h[720], 100, name);
  put_text(&h[820], 12, "1994:01:01");
  put_text(&h[832], 12, "20:20:20PDT");
  put_float(972, 166.67f);
  put_float(976, 166.94f);
  put_float(980, 1.0f);
  return h;
}

}  // namespace

uint16_t cineon_10bit(uint16_t value) {
  // Adding 0.5 before truncation rounds to nearest: 32768 scales to about 511.51 and gives 512;
  // 65535 gives 1023.
  const int v = int(value * (1.0 / 65535) * 1023 + 0.5);
  return uint16_t(v < 0 ? 0 : v > 1023 ? 1023 : v);
}

bool cineon_size_fits(int width, int height) {
  // Widened before multiplying, so the product cannot overflow an int: 40000 x 30000 needs
  // 4,800,002,048 bytes, over the limit of 4,294,967,295.
  return uint64_t(width) * uint64_t(height) * 4 + 2048 <= UINT32_MAX;
}

void write_cineon(const conversion &c) {
  input_shape in;
  if (!read_shape(c.input, in)) return report(c, c.input_name);
  // The header's total size is a 32-bit field: a larger picture cannot be written correctly.
  if (!cineon_size_fits(in.width, in.height)) {
    fl_set_error(FL_BAD_IMAGE_SIZE);
    return report(c, c.output_name);
  }
  output_stream out(c.output_name, "w");
  if (!out) return report(c, c.output_name);
  fl_image_set_depth(c.input, 2);
  fl_image_set_flags(c.input, FL_IMG_TOP_FIRST, 1);
  verbose_line(c, "Kodak Cineon %dx%d\n", in.width, in.height);
  if (!out.write(header(c.input_name, in.width, in.height)) ||
      !out.write(std::vector<uint8_t>(header_size, 0)))
    return report(c, c.output_name);

  // Built on the first call and kept for later ones, so a component costs a lookup instead of
  // floating-point arithmetic.
  static const std::array<uint16_t, 65536> table = [] {
    std::array<uint16_t, 65536> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = cineon_10bit(uint16_t(i));
    return t;
  }();
  input_rows rows(c.input, in.width);
  std::vector<uint8_t> line(size_t(in.width) * 4);
  for (int y = 0; y < in.height; ++y) {
    const uint8_t *row = rows.next();
    if (!row) return report(c, c.input_name);
    for (int x = 0; x < in.width; ++x) {
      // Component 2 takes bits 22 to 31, component 1 bits 12 to 21 and component 0 bits 2 to 11;
      // the low two bits stay zero. Three values of 1023 give 0xFFFFFFFC.
      const uint32_t word = uint32_t(table[component16(row, x, 2)]) << 22 |
                            uint32_t(table[component16(row, x, 1)]) << 12 |
                            uint32_t(table[component16(row, x, 0)]) << 2;
      fl_put_be32(&line[4 * size_t(x)], word);
    }
    if (!out.write(line)) return report(c, c.output_name);
  }
  if (out.close() != 0) report(c, c.output_name);
}
