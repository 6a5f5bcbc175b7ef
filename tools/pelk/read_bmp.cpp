// BMP reader: 1/4/8-bit palettes (plain, RLE8, RLE4), 16/24/32-bit colour with bit fields, either row order.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "byte_reader.h"
#include "readers.h"

namespace pelk {

namespace {

enum : uint32_t { bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3, bi_alphabitfields = 6 };

// One channel of a bit-field pixel, scaled to 8 bits.
struct field {
  uint32_t mask = 0;
  int shift = 0, width = 0;
  explicit field(uint32_t m = 0) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    width = std::popcount(m);
  }
  uint8_t get(uint32_t v) const {
    if (!mask) return 255;
    uint32_t c = (v & mask) >> shift;
    uint32_t max = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    return uint8_t(scale_sample(c, max, 255));
  }
};

// Run-length data of 8 or 4 bits per index, handed to put(row, x, index) with rows counted from the top;
// pixels the data never sets are left alone.
template <typename Put>
void decode_rle(byte_reader &r, uint32_t w, uint32_t h, bool four, Put put) {
  uint32_t x = 0, y = 0;  // y counts rows in file order, bottom row first
  // Some writers code the row padding too: pixels right of the width are dropped.
  auto set = [&](uint8_t v) {
    if (y >= h) throw bad_input("BMP: run-length data runs past the last row");
    if (x < w) put(h - 1 - y, x, v);
    x++;
  };
  for (;;) {
    uint8_t n = r.u8(), v = r.u8();
    if (n > 0) {
      for (unsigned k = 0; k < n; k++) set(four ? (k & 1 ? v & 15 : v >> 4) : v);
      continue;
    }
    if (v == 0) {  // end of line
      x = 0;
      if (++y > h) throw bad_input("BMP: run-length data has more rows than the image");
    } else if (v == 1) {
      return;
    } else if (v == 2) {
      x += r.u8();
      y += r.u8();
      if (y > h) throw bad_input("BMP: run-length offset leaves the image");
    } else {
      size_t bytes = four ? (v + 1u) / 2 : v;
      const uint8_t *p = r.take(bytes);
      for (unsigned k = 0; k < v; k++) set(four ? (k & 1 ? p[k / 2] & 15 : p[k / 2] >> 4) : p[k]);
      r.skip(bytes & 1);  // absolute runs are padded to a 16-bit boundary
    }
    if (y >= h) return;  // some writers omit the end-of-bitmap mark
  }
}

}  // namespace

bool is_bmp(bytes_in in) {
  if (in.size() < 18 || in[0] != 'B' || in[1] != 'M') return false;
  uint32_t hs = fl_get_le32(in.data() + 14);
  return hs == 12 || hs == 40 || hs == 52 || hs == 56 || hs == 64 || hs == 108 || hs == 124;
}

picture read_bmp(bytes_in in, const limits &lim) {
  byte_reader r(in);
  if (r.u8() != 'B' || r.u8() != 'M') throw bad_input("BMP: no BM signature");
  r.skip(8);
  uint32_t data_offset = r.le32();
  uint32_t header_size = r.le32();
  int64_t width, height;
  uint32_t bits, compression = bi_rgb, colours = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  size_t header_end = 14 + size_t(header_size);
  if (header_size == 12) {
    width = r.le16();
    height = int16_t(r.le16());
    r.le16();
    bits = r.le16();
  } else if (header_size >= 40 && header_size <= 124) {
    width = int32_t(r.le32());
    height = int32_t(r.le32());
    r.le16();
    bits = r.le16();
    compression = r.le32();
    r.skip(12);
    colours = r.le32();
    r.skip(4);
    if (header_size >= 52) masks[0] = r.le32(), masks[1] = r.le32(), masks[2] = r.le32();
    if (header_size >= 56) masks[3] = r.le32();
  } else {
    throw bad_input(format_text("BMP: information header of %u bytes not supported", header_size));
  }
  r.seek(header_end);
  if ((compression == bi_bitfields || compression == bi_alphabitfields) && header_size == 40) {
    masks[0] = r.le32(), masks[1] = r.le32(), masks[2] = r.le32();
    if (compression == bi_alphabitfields) masks[3] = r.le32();
  }
  bool top_down = height < 0;
  if (top_down) height = -height;
  if (width <= 0 || height <= 0 || width > lim.max_side || height > lim.max_side)
    throw bad_input(format_text("BMP: bad image size %lldx%lld", (long long)width, (long long)height));
  uint32_t w = uint32_t(width), h = uint32_t(height);

  bool ok = (bits == 1 || bits == 4 || bits == 8)
                ? (compression == bi_rgb || (compression == bi_rle8 && bits == 8) ||
                   (compression == bi_rle4 && bits == 4))
            : (bits == 16 || bits == 32)
                ? (compression == bi_rgb || compression == bi_bitfields || compression == bi_alphabitfields)
            : bits == 24 ? compression == bi_rgb
                         : false;
  if (!ok)
    throw bad_input(
        format_text("BMP: %u bits per pixel with compression %u not supported", bits, compression));
  if (top_down && (compression == bi_rle8 || compression == bi_rle4))
    throw bad_input("BMP: top-down run-length images are not allowed");

  std::vector<uint8_t> palette;  // R, G, B per entry
  if (bits <= 8) {
    uint32_t max = 1u << bits;
    if (colours == 0 || colours > max) colours = max;
    size_t entry = header_size == 12 ? 3 : 4;
    const uint8_t *p = r.take(size_t(colours) * entry);
    palette.resize(size_t(colours) * 3);
    for (size_t i = 0; i < colours; i++) {
      palette[i * 3] = p[i * entry + 2];
      palette[i * 3 + 1] = p[i * entry + 1];
      palette[i * 3 + 2] = p[i * entry];
    }
  }
  if (compression == bi_rgb) {
    if (bits == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    if (bits == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;  // the fourth byte is unused
  }
  // Only 16- and 32-bit pixels have room for alpha; a 24-bit file with a long header still has none.
  bool alpha = (bits == 16 || bits == 32) && masks[3] != 0;

  r.seek(data_offset);
  bool rle = compression == bi_rle8 || compression == bi_rle4;
  size_t stride = ((size_t(w) * bits + 31) / 32) * 4;
  if (!rle && r.remaining() / stride < h)
    throw bad_input(format_text("BMP: file truncated (%zu bytes of pixel data for %u rows of %zu)",
                                r.remaining(), h, stride));
  if (rle) require_input(data_offset + 2, in.size(), "BMP", w, h);  // at least the end-of-bitmap mark
  picture pic;
  allocate(pic, w, h, true, alpha, 1, lim);
  pic.straight = true;  // as other readers take a BMP's alpha
  size_t px = pic.pixel_bytes();
  auto put_index = [&](uint8_t *out, unsigned i) {
    if (i >= colours)
      throw bad_input(format_text("BMP: colour index %u outside the palette of %u entries", i, colours));
    std::memcpy(out, &palette[i * 3], 3);
  };

  if (rle) {
    // Pixels the data skips keep the first palette colour.
    for (uint32_t y = 0; y < h; y++)
      for (uint32_t x = 0; x < w; x++) put_index(pic.row(y) + x * 3, 0);
    decode_rle(r, w, h, compression == bi_rle4,
               [&](uint32_t y, uint32_t x, unsigned i) { put_index(pic.row(y) + x * 3, i); });
    return pic;
  }

  field f[4] = {field(masks[0]), field(masks[1]), field(masks[2]), field(masks[3])};
  for (uint32_t fy = 0; fy < h; fy++) {
    const uint8_t *src = r.take(stride);
    uint8_t *out = pic.row(top_down ? fy : h - 1 - fy);
    for (uint32_t x = 0; x < w; x++, out += px) {
      switch (bits) {
        case 1:
          put_index(out, src[x / 8] >> (7 - x % 8) & 1);
          break;
        case 4:
          put_index(out, x & 1 ? src[x / 2] & 15 : src[x / 2] >> 4);
          break;
        case 8:
          put_index(out, src[x]);
          break;
        case 24:
          out[0] = src[x * 3 + 2], out[1] = src[x * 3 + 1], out[2] = src[x * 3];
          break;
        default: {
          uint32_t v = bits == 16 ? fl_get_le16(src + x * 2) : fl_get_le32(src + x * 4);
          out[0] = f[0].get(v), out[1] = f[1].get(v), out[2] = f[2].get(v);
          if (alpha) out[3] = f[3].get(v);
        }
      }
    }
  }
  drop_alpha_if_clear(pic);
  return pic;
}

// Headers and palette up to the pixel data, then the rows, or run-length data of at most two bytes a pixel.
uint64_t need_bmp(bytes_in head) {
  byte_reader r(head);
  r.seek(10);
  uint64_t data_offset = r.le32(), header_size = r.le32();
  int64_t w, h;
  uint64_t bits;
  if (header_size == 12) {
    w = r.le16(), h = int16_t(r.le16());
    r.le16();
    bits = r.le16();
  } else {
    w = int32_t(r.le32()), h = int32_t(r.le32());
    r.le16();
    bits = r.le16();
  }
  uint64_t aw = uint64_t(w < 0 ? -w : w), ah = uint64_t(h < 0 ? -h : h);
  uint64_t rows = ((aw * std::max<uint64_t>(bits, 16) + 31) / 32 * 4 + 2) * ah;
  return std::max<uint64_t>(data_offset, 14 + header_size + 1024 + 16) + rows + 4096;
}

}  // namespace pelk
