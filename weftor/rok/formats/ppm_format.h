// The binary portable pixmap and greymap layouts (P6, P5): header parsing and row conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace rok {

struct ppm_header {
  bool colour = true;  // P6; P5 is grey
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t maxval = 255;   // 1..65535; above 255 samples are two bytes, big-endian
  size_t data_offset = 0;  // first byte of the pixels

  int channels() const { return colour ? 3 : 1; }
  int sample_bytes() const { return maxval > 255 ? 2 : 1; }
  size_t row_bytes() const { return size_t(width) * size_t(channels()) * size_t(sample_bytes()); }
};

// Largest width or height taken from a file.
constexpr uint32_t ppm_max_side = 1u << 20;

// Parses a header from the first bytes of a file: nullopt when they are not a complete, sane header.
std::optional<ppm_header> ppm_parse_header(const uint8_t *data, size_t size);

// One file row into width x 4 bytes B, G, R, A (alpha full), samples scaled to 8 bits.
void ppm_row_to_bgra(const ppm_header &h, const uint8_t *in, uint8_t *out);

// One B, G, R, A row into a P6 row of 8-bit samples.
void bgra_to_ppm_row(uint32_t width, const uint8_t *in, uint8_t *out);

// The header text of an 8-bit P6 file.
std::string ppm_header_text(uint32_t width, uint32_t height);

}  // namespace rok
