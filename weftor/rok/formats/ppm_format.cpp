// The binary portable pixmap and greymap layouts (P6, P5): header parsing and row conversion.
#include "ppm_format.h"

#include "flib/bytes.h"

namespace rok {

namespace {

bool is_space(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and comments (from '#' to the end of the line); false when the data ends.
bool skip_space(const uint8_t *d, size_t n, size_t *at) {
  while (*at < n) {
    if (is_space(d[*at])) {
      ++*at;
    } else if (d[*at] == '#') {
      while (*at < n && d[*at] != '\n' && d[*at] != '\r') ++*at;
    } else {
      return true;
    }
  }
  return false;
}

bool read_number(const uint8_t *d, size_t n, size_t *at, uint32_t limit, uint32_t *value) {
  if (!skip_space(d, n, at) || d[*at] < '0' || d[*at] > '9') return false;
  uint64_t v = 0;
  while (*at < n && d[*at] >= '0' && d[*at] <= '9') {
    v = v * 10 + uint64_t(d[*at] - '0');
    if (v > limit) return false;
    ++*at;
  }
  *value = uint32_t(v);
  return *at < n;  // a number must be followed by its separator
}

}  // namespace

std::optional<ppm_header> ppm_parse_header(const uint8_t *data, size_t size) {
  if (size < 3 || data[0] != 'P' || (data[1] != '6' && data[1] != '5')) return std::nullopt;
  ppm_header h;
  h.colour = data[1] == '6';
  size_t at = 2;
  if (!is_space(data[at]) && data[at] != '#') return std::nullopt;
  if (!read_number(data, size, &at, ppm_max_side, &h.width) ||
      !read_number(data, size, &at, ppm_max_side, &h.height) ||
      !read_number(data, size, &at, 65535, &h.maxval) || h.maxval == 0)
    return std::nullopt;
  // Exactly one white-space character separates the header from the pixels.
  if (!is_space(data[at])) return std::nullopt;
  h.data_offset = at + 1;
  return h;
}

void ppm_row_to_bgra(const ppm_header &h, const uint8_t *in, uint8_t *out) {
  const int ch = h.channels();
  const uint32_t maxval = h.maxval;
  auto sample = [&](const uint8_t *p) -> uint8_t {
    uint32_t v = h.sample_bytes() == 2 ? fl_get_be16(p) : *p;
    if (v > maxval) v = maxval;
    return maxval == 255 ? uint8_t(v) : uint8_t((v * 255 + maxval / 2) / maxval);
  };
  const size_t step = size_t(h.sample_bytes());
  for (uint32_t x = 0; x < h.width; x++, in += ch * step, out += 4) {
    const uint8_t r = sample(in);
    const uint8_t g = ch == 3 ? sample(in + step) : r;
    const uint8_t b = ch == 3 ? sample(in + 2 * step) : r;
    out[0] = b, out[1] = g, out[2] = r, out[3] = 255;
  }
}

void bgra_to_ppm_row(uint32_t width, const uint8_t *in, uint8_t *out) {
  for (uint32_t x = 0; x < width; x++, in += 4, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
}

std::string ppm_header_text(uint32_t width, uint32_t height) {
  return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
}

}  // namespace rok
