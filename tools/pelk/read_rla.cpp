// RLA reader: colour and matte channels of 1 to 16 bits or 32-bit floats, each in its own depth; rows are
// located by the offset table. Packets hold byte planes most significant first; a float block of plain
// values holds little-endian floats (big-endian in old files from big-endian machines, told by the values).
#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "byte_reader.h"
#include "readers.h"

namespace pelk {

namespace {

constexpr size_t header_size = 740;
constexpr uint16_t type_float = 4;

// How one kind of channel (colour or matte) is stored.
struct channel_kind {
  uint16_t type = 0;  // 0 integer, 4 float
  uint16_t bits = 0;
  bool is_float() const { return type == type_float || bits == 32; }
  bool valid() const { return is_float() ? bits == 32 : type == 0 && bits >= 1 && bits <= 16; }
  size_t planes() const { return is_float() ? 4 : (bits + 7u) / 8; }
  bool deep() const { return is_float() || bits > 8; }
};

struct rla_header {
  int16_t window[4], active[4];  // left, right, bottom, top
  uint16_t colour_channels, matte_channels;
  channel_kind colour, matte;
};

rla_header parse_header(byte_reader &r) {
  rla_header h;
  for (int16_t &v : h.window) v = int16_t(r.be16());
  for (int16_t &v : h.active) v = int16_t(r.be16());
  r.seek(18);
  h.colour.type = r.be16();
  h.colour_channels = r.be16();
  h.matte_channels = r.be16();
  r.seek(658);
  h.colour.bits = r.be16();
  h.matte.type = r.be16();
  h.matte.bits = r.be16();
  return h;
}

// Run-length packets into `out`; false when they do not fill it exactly.
bool unpack(byte_reader block, std::vector<uint8_t> &out) {
  size_t n = 0;
  while (n < out.size()) {
    if (block.at_end()) return false;
    int8_t c = int8_t(block.u8());
    size_t k = c < 0 ? size_t(-int(c)) : size_t(c) + 1;
    if (k > out.size() - n || block.remaining() < (c < 0 ? k : 1)) return false;
    if (c < 0) {
      const uint8_t *p = block.take(k);
      std::copy(p, p + k, out.begin() + ptrdiff_t(n));
    } else {
      std::fill_n(out.begin() + ptrdiff_t(n), k, block.u8());
    }
    n += k;
  }
  return true;
}

// Whether a float channel block of this length holds plain values: exactly four bytes per pixel, even when it
// would also decode as packets; any other length is packets.
bool plain_floats(const channel_kind &kind, uint32_t length, uint32_t w) {
  return kind.is_float() && length == uint64_t(w) * 4;
}

// A value that a picture plausibly holds: finite and within +-1e6.
bool plausible(uint32_t bits) {
  float f = std::bit_cast<float>(bits);
  return std::isfinite(f) && std::fabs(f) <= 1e6f;
}

// One channel block: a 16-bit byte count, then the packets of each byte plane, most significant first, or
// plain float values in the byte order given.
void decode_channel(byte_reader &r, const channel_kind &kind, uint32_t w, bool big_endian_floats,
                    std::vector<uint8_t> &planes) {
  uint32_t length = r.be16();
  byte_reader block(std::span<const uint8_t>(r.take(length), length));
  planes.resize(size_t(w) * kind.planes());
  if (plain_floats(kind, length, w)) {
    const uint8_t *p = block.take(length);
    for (size_t x = 0; x < w; x++)
      for (size_t b = 0; b < 4; b++) planes[b * w + x] = p[x * 4 + (big_endian_floats ? b : 3 - b)];
    return;
  }
  if (unpack(block, planes)) return;
  throw bad_input("RLA: a channel's packets do not match the row width");
}

// The value of pixel x from its byte planes, scaled to the picture's 8 or 16 bits.
uint32_t sample(const channel_kind &kind, const std::vector<uint8_t> &planes, uint32_t w, uint32_t x,
                uint32_t out_max) {
  uint32_t v = 0;
  for (size_t b = 0; b < kind.planes(); b++) v = v << 8 | planes[b * w + x];
  if (!kind.is_float()) return scale_sample(v, (1u << kind.bits) - 1, out_max);
  float f = std::bit_cast<float>(v);
  if (!(f > 0)) return 0;  // also NaN
  if (f >= 1) return out_max;
  return uint32_t(f * float(out_max) + 0.5f);
}

// The shortest channel block of a row: count, and a run packet per 128 values of each plane (or the plain
// values of a float channel, when that is shorter).
uint64_t block_min(const channel_kind &kind, uint32_t w) {
  uint64_t packets = (uint64_t(w) + 127) / 128 * 2 * kind.planes();
  return 2 + (kind.is_float() ? std::min<uint64_t>(packets, uint64_t(w) * 4) : packets);
}

void check_kind(const channel_kind &kind, const char *what) {
  if (!kind.valid())
    throw bad_input(
        format_text("RLA: %s channels of type %u with %u bits not supported", what, kind.type, kind.bits));
}

// The byte order of the file's plain float values: little-endian, unless every one of them is plausible read
// big-endian and some one is not read little-endian.
bool big_endian_floats(byte_reader r, const rla_header &h, uint32_t w, uint32_t rows,
                       const uint8_t *offsets) {
  if (!h.colour.is_float() && !(h.matte_channels && h.matte.is_float())) return false;
  const int channels = h.colour_channels + h.matte_channels;
  bool little_fits = true;
  for (uint32_t y = 0; y < rows; y++) {
    r.seek(fl_get_be32(offsets + size_t(y) * 4));
    for (int c = 0; c < channels; c++) {
      const channel_kind &kind = c < h.colour_channels ? h.colour : h.matte;
      uint32_t length = r.be16();
      const uint8_t *p = r.take(length);
      if (!plain_floats(kind, length, w)) continue;
      for (uint32_t x = 0; x < w; x++) {
        if (!plausible(fl_get_be32(p + size_t(x) * 4))) return false;
        little_fits = little_fits && plausible(fl_get_le32(p + size_t(x) * 4));
      }
    }
  }
  return !little_fits;
}

}  // namespace

bool is_rla(bytes_in in) {
  if (in.size() < header_size) return false;
  byte_reader r(in);
  rla_header h = parse_header(r);
  return h.active[1] >= h.active[0] && h.active[3] >= h.active[2] && h.colour.valid() &&
         (h.colour_channels == 3 || h.colour_channels == 1) &&
         (h.matte_channels == 0 || (h.matte_channels == 1 && h.matte.valid()));
}

picture read_rla(bytes_in in, const limits &lim) {
  byte_reader r(in);
  rla_header h = parse_header(r);
  if (h.colour_channels != 3 && h.colour_channels != 1)
    throw bad_input(format_text("RLA: %u colour channels not supported", h.colour_channels));
  if (h.matte_channels > 1)
    throw bad_input(format_text("RLA: %u matte channels not supported", h.matte_channels));
  bool alpha = h.matte_channels == 1;
  check_kind(h.colour, "colour");
  if (alpha) check_kind(h.matte, "matte");
  int32_t w = int32_t(h.active[1]) - h.active[0] + 1, ht = int32_t(h.active[3]) - h.active[2] + 1;
  if (w <= 0 || ht <= 0) throw bad_input(format_text("RLA: bad active window %dx%d", w, ht));

  // The offset table and at least one row of the shortest packets must be there before the picture is.
  const int colour_count = h.colour_channels;
  uint64_t row_min =
      colour_count * block_min(h.colour, uint32_t(w)) + (alpha ? block_min(h.matte, uint32_t(w)) : 0);
  require_input(header_size + uint64_t(ht) * 4 + row_min, in.size(), "RLA", uint32_t(w), uint32_t(ht));

  int bytes = h.colour.deep() || (alpha && h.matte.deep()) ? 2 : 1;
  uint32_t out_max = bytes == 2 ? 65535 : 255;
  picture pic;
  allocate(pic, uint32_t(w), uint32_t(ht), colour_count == 3, alpha, bytes, lim);
  pic.origin_x = h.active[0] - h.window[0];
  pic.origin_y = h.active[2] - h.window[2];

  r.seek(header_size);
  const uint8_t *offsets = r.take(size_t(ht) * 4);
  const int channels = pic.channels();
  const bool big_endian = big_endian_floats(r, h, uint32_t(w), uint32_t(ht), offsets);
  if (big_endian) pic.notes.push_back("float values big-endian (little-endian would make no picture)");
  std::vector<uint8_t> planes;
  for (int32_t y = 0; y < ht; y++) {
    r.seek(fl_get_be32(offsets + size_t(y) * 4));
    uint8_t *out = pic.row(uint32_t(ht - 1 - y));  // the table starts with the bottom row
    for (int c = 0; c < channels; c++) {
      const channel_kind &kind = c < colour_count ? h.colour : h.matte;
      decode_channel(r, kind, uint32_t(w), big_endian, planes);
      for (uint32_t x = 0; x < uint32_t(w); x++) {
        uint32_t v = sample(kind, planes, uint32_t(w), x, out_max);
        size_t i = size_t(x) * channels + size_t(c);
        if (bytes == 1)
          out[i] = uint8_t(v);
        else
          reinterpret_cast<uint16_t *>(out)[i] = uint16_t(v);
      }
    }
  }
  return pic;
}

// Header, offset table, and per row every channel (auxiliary ones too) in a block of at most its 16-bit
// count.
uint64_t need_rla(bytes_in head) {
  byte_reader r(head);
  rla_header h = parse_header(r);
  r.seek(24);
  uint64_t aux = r.be16();
  uint64_t w = uint64_t(std::max(0, int(h.active[1]) - h.active[0] + 1));
  uint64_t rows = uint64_t(std::max(0, int(h.active[3]) - h.active[2] + 1));
  uint64_t block = 2 + std::min<uint64_t>(65535, 2 * w * 4);
  return header_size + 4 * rows + rows * (uint64_t(h.colour_channels) + h.matte_channels + aux) * block;
}

}  // namespace pelk
