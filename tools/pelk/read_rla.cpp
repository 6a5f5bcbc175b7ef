// RLA reader: 8- and 16-bit colour with an optional matte channel; rows are located by the offset table.
#include <algorithm>
#include <vector>

#include "byte_reader.h"
#include "readers.h"

namespace pelk {

namespace {

constexpr size_t header_size = 740;

struct rla_header {
  int16_t window[4], active[4];  // left, right, bottom, top
  uint16_t colour_channels, matte_channels;
  uint16_t colour_bits, matte_bits;
};

rla_header parse_header(byte_reader &r) {
  rla_header h;
  for (int16_t &v : h.window) v = int16_t(r.be16());
  for (int16_t &v : h.active) v = int16_t(r.be16());
  r.seek(20);
  h.colour_channels = r.be16();
  h.matte_channels = r.be16();
  r.seek(658);
  h.colour_bits = r.be16();
  r.skip(2);
  h.matte_bits = r.be16();
  return h;
}

// One channel block: a 16-bit byte count, then packets giving `count` bytes (a 16-bit channel is its low
// byte plane followed by its high byte plane).
void decode_channel(byte_reader &r, std::vector<uint8_t> &out) {
  uint32_t length = r.be16();
  byte_reader block(std::span<const uint8_t>(r.take(length), length));
  size_t n = 0;
  while (n < out.size()) {
    int8_t c = int8_t(block.u8());
    if (c < 0) {
      size_t k = size_t(-int(c));
      if (k > out.size() - n) throw bad_input("RLA: a literal packet runs past the end of the row");
      const uint8_t *p = block.take(k);
      std::copy(p, p + k, out.begin() + ptrdiff_t(n));
      n += k;
    } else {
      size_t k = size_t(c) + 1;
      if (k > out.size() - n) throw bad_input("RLA: a run packet runs past the end of the row");
      uint8_t v = block.u8();
      std::fill_n(out.begin() + ptrdiff_t(n), k, v);
      n += k;
    }
  }
}

}  // namespace

bool is_rla(bytes_in in) {
  if (in.size() < header_size) return false;
  byte_reader r(in);
  rla_header h = parse_header(r);
  return h.active[1] >= h.active[0] && h.active[3] >= h.active[2] &&
         (h.colour_bits == 8 || h.colour_bits == 16) && (h.colour_channels == 3 || h.colour_channels == 1) &&
         h.matte_channels <= 1;
}

picture read_rla(bytes_in in, const limits &lim) {
  byte_reader r(in);
  rla_header h = parse_header(r);
  if (h.colour_channels != 3 && h.colour_channels != 1)
    throw bad_input(format_text("RLA: %u colour channels not supported", h.colour_channels));
  if (h.matte_channels > 1)
    throw bad_input(format_text("RLA: %u matte channels not supported", h.matte_channels));
  if (h.colour_bits != 8 && h.colour_bits != 16)
    throw bad_input(format_text("RLA: %u bits per channel not supported", h.colour_bits));
  bool alpha = h.matte_channels == 1;
  if (alpha && h.matte_bits != h.colour_bits)
    throw bad_input(
        format_text("RLA: %u-bit matte with %u-bit colour not supported", h.matte_bits, h.colour_bits));
  int32_t w = int32_t(h.active[1]) - h.active[0] + 1, ht = int32_t(h.active[3]) - h.active[2] + 1;
  if (w <= 0 || ht <= 0) throw bad_input(format_text("RLA: bad active window %dx%d", w, ht));
  int bytes = h.colour_bits / 8;
  picture pic;
  allocate(pic, uint32_t(w), uint32_t(ht), h.colour_channels == 3, alpha, bytes, lim);
  pic.origin_x = h.active[0] - h.window[0];
  pic.origin_y = h.active[2] - h.window[2];

  r.seek(header_size);
  const uint8_t *offsets = r.take(size_t(ht) * 4);
  int channels = pic.channels();
  std::vector<uint8_t> plane(size_t(w) * bytes);
  for (int32_t y = 0; y < ht; y++) {
    r.seek(fl_get_be32(offsets + size_t(y) * 4));
    uint8_t *out = pic.row(uint32_t(ht - 1 - y));  // the table starts with the bottom row
    for (int c = 0; c < channels; c++) {
      decode_channel(r, plane);
      for (int32_t x = 0; x < w; x++) {
        if (bytes == 1)
          out[size_t(x) * channels + c] = plane[size_t(x)];
        else
          reinterpret_cast<uint16_t *>(out)[size_t(x) * channels + c] =
              uint16_t(plane[size_t(x)] | plane[size_t(w) + size_t(x)] << 8);
      }
    }
  }
  return pic;
}

}  // namespace pelk
