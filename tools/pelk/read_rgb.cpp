// RGB image format reader: verbatim and run-length storage, 1 to 4 channels, 1 or 2 bytes per channel.
#include <algorithm>
#include <vector>

#include "byte_reader.h"
#include "readers.h"

namespace pelk {

namespace {

// One run-length row of one channel into `out` (values spaced `step` samples apart).
template <typename T>
void decode_row(byte_reader &r, int bpc, uint32_t w, T *out, size_t step) {
  auto unit = [&] { return bpc == 2 ? r.be16() : r.u8(); };
  uint32_t x = 0;
  for (;;) {
    uint32_t c = unit();
    uint32_t n = c & 0x7F;
    if (n == 0) break;
    if (n > w - x) throw bad_input("RGB image: a run-length packet runs past the end of the row");
    if (c & 0x80) {
      for (uint32_t k = 0; k < n; k++) out[(x++) * step] = T(unit());
    } else {
      T v = T(unit());
      for (uint32_t k = 0; k < n; k++) out[(x++) * step] = v;
    }
  }
  if (x != w) throw bad_input(format_text("RGB image: a row holds %u of %u values", x, w));
}

}  // namespace

bool is_rgb(bytes_in in) {
  return in.size() >= 4 && in[0] == 0x01 && in[1] == 0xDA && in[2] <= 1 && (in[3] == 1 || in[3] == 2);
}

picture read_rgb(bytes_in in, const limits &lim) {
  byte_reader r(in);
  if (r.be16() != 474) throw bad_input("RGB image: bad magic number");
  int storage = r.u8(), bpc = r.u8();
  int dimension = r.be16();
  uint32_t w = r.be16(), h = r.be16(), z = r.be16();
  if (storage > 1 || (bpc != 1 && bpc != 2))
    throw bad_input(
        format_text("RGB image: storage %d with %d bytes per channel not supported", storage, bpc));
  if (dimension == 1)
    h = z = 1;
  else if (dimension == 2)
    z = 1;
  else if (dimension != 3)
    throw bad_input(format_text("RGB image: bad dimension %d", dimension));
  if (z < 1 || z > 4) throw bad_input(format_text("RGB image: %u channels not supported", z));
  r.seek(512);
  // Verbatim: every value; run-length: the two offset tables (rows may share their packets).
  uint64_t rows = uint64_t(h) * z;
  require_input(512 + (storage == 0 ? rows * w * bpc : rows * 8 + bpc), in.size(), "RGB image", w, h);

  picture pic;
  allocate(pic, w, h, z >= 3, z == 2 || z == 4, bpc, lim);
  size_t step = z;
  // Rows are stored bottom row first.
  auto out_row = [&](uint32_t y, uint32_t c) -> uint8_t * { return pic.row(h - 1 - y) + size_t(c) * bpc; };
  if (storage == 0) {
    size_t row = size_t(w) * bpc;
    if (r.remaining() / row < size_t(h) * z) r.seek(r.size()), r.truncated();
    for (uint32_t c = 0; c < z; c++)
      for (uint32_t y = 0; y < h; y++) {
        const uint8_t *p = r.take(row);
        uint8_t *out = out_row(y, c);
        for (uint32_t x = 0; x < w; x++) {
          if (bpc == 1)
            out[x * step] = p[x];
          else
            reinterpret_cast<uint16_t *>(out)[x * step] = fl_get_be16(p + x * 2);
        }
      }
    return pic;
  }
  size_t entries = size_t(h) * z;
  const uint8_t *starts = r.take(entries * 4);
  r.take(entries * 4);  // lengths: the packets carry their own end
  for (uint32_t c = 0; c < z; c++)
    for (uint32_t y = 0; y < h; y++) {
      r.seek(fl_get_be32(starts + (size_t(y) + size_t(c) * h) * 4));
      uint8_t *out = out_row(y, c);
      if (bpc == 1)
        decode_row(r, 1, w, out, step);
      else
        decode_row(r, 2, w, reinterpret_cast<uint16_t *>(out), step);
    }
  return pic;
}

// Header, the two offset tables, and rows of at most two units per value and a terminator.
uint64_t need_rgb(bytes_in head) {
  byte_reader r(head);
  r.skip(2);
  uint64_t storage = r.u8(), bpc = r.u8();
  r.skip(2);
  uint64_t w = r.be16(), h = r.be16(), z = r.be16();
  uint64_t rows = std::max<uint64_t>(h, 1) * std::max<uint64_t>(z, 1);
  if (storage == 0) return 512 + rows * w * bpc;
  return 512 + rows * 8 + rows * (2 * w + 2) * bpc;
}

}  // namespace pelk
