// The QRL codec: 8-bit colour triples in per-row run packets, then the alpha bytes the same way.
#include <cstring>

#include "codec_layout.h"
#include "flib/bytes.h"
#include "flib/codec.h"
#include "flib/error.h"

namespace fl_codec {

namespace {

// Unlike is_qr4 this also admits three channels, which are coded without an alpha pass.
bool is_qrl(const tile_layout &l) {
  return l.bpc == 1 && (l.channels == 3 || l.channels == 4);
}

// Coded channels of the colour triple: 1..3 when alpha (channel 0) is coded too, else all three.
int first_colour(const tile_layout &l) {
  return l.channels == 4 ? 1 : 0;
}

// Colour B, G, R at memory bytes 0, 1, 2 of a 4-byte pixel: the default layout.
bool is_bgr_of_four(const tile_layout &l) {
  // The offsets are read from the first colour channel on, so the layout is recognised with alpha
  // coded or not.
  const int c = first_colour(l);
  return l.pixel_step == 4 && l.offset[c] == 0 && l.offset[c + 1] == 1 && l.offset[c + 2] == 2;
}

size_t qrl_encode(uint8_t *out, const uint8_t *pixels, const tile_layout &l) {
  std::unique_ptr<uint32_t[]> keys(new (std::nothrow) uint32_t[l.width]);
  if (!keys) {
    fl_set_error(FL_NO_MEMORY);
    return 0;
  }
  const int c = first_colour(l);
  const size_t o0 = l.offset[c], o1 = l.offset[c + 1], o2 = l.offset[c + 2];
  const bool fast = is_bgr_of_four(l);
  size_t pos = 0;
  for (size_t y = 0; y < l.height; y++) {
    const uint8_t *px = pixels + y * l.row_step;
    // The mask clears the fourth memory byte. Without it, pixels of equal colour but different
    // alpha would compare as unequal and break up runs. The slower branch leaves the same top byte
    // zero, so both give the same keys.
    if (fast)
      for (size_t x = 0; x < l.width; x++) keys[x] = fl_get_le32(px + 4 * x) & 0xFFFFFF;
    else
      for (size_t x = 0; x < l.width; x++, px += l.pixel_step)
        keys[x] = uint32_t(px[o0]) | uint32_t(px[o1]) << 8 | uint32_t(px[o2]) << 16;
    // Packed output stays below raw_size, which lets qrl_decode recognise the raw form by its
    // length.
    if (!encode_row_packets<3>(keys.get(), l.width, out, pos, l.raw_size)) return raw_encode(out, pixels, l);
  }
  // The alpha rows follow all colour rows and share pos and the limit with them, so the limit
  // applies to the sum of both passes. Four equal pixels in one row take 4 bytes for colour and 2
  // for alpha, against 16 raw. If the limit is hit here, the raw form replaces the colour packets
  // too.
  if (l.channels == 4)
    for (size_t y = 0; y < l.height; y++) {
      const uint8_t *px = pixels + y * l.row_step + l.offset[0];
      for (size_t x = 0; x < l.width; x++) keys[x] = px[x * l.pixel_step];
      if (!encode_row_packets<1>(keys.get(), l.width, out, pos, l.raw_size))
        return raw_encode(out, pixels, l);
    }
  return pos;
}

// Reads the packets of one row of `width` items of N bytes; `put(x, count, bytes, run)` stores them.
// False at the first packet that runs past the row or the coded data.
template <int N, typename Put>
bool decode_row(const uint8_t *in, size_t size, size_t &pos, size_t width, Put put) {
  size_t x = 0;
  while (x < width) {
    // Each row needs at least one more header while x < width, so data that ends early is caught
    // here before the read.
    if (pos >= size) return false;
    const uint8_t h = in[pos];
    const size_t count = size_t(h & 0x7F) + 1;
    if (count > width - x) return false;
    // A run carries one item whatever its count, a literal carries count items: with N = 3, header
    // 0x82 is followed by 3 bytes and header 0x02 by 9.
    const size_t bytes = h & 0x80 ? N : count * N;
    if (size - pos - 1 < bytes) return false;
    put(x, count, in + pos + 1, (h & 0x80) != 0);
    // pos belongs to the caller and moves on from row to row, and from the colour pass into the
    // alpha pass.
    pos += 1 + bytes;
    x += count;
  }
  return true;
}

size_t qrl_decode(uint8_t *pixels, const uint8_t *coded, size_t size, const tile_layout &l) {
  if (size == l.raw_size) return raw_decode(pixels, coded, size, l);
  const int c = first_colour(l);
  const size_t o0 = l.offset[c], o1 = l.offset[c + 1], o2 = l.offset[c + 2], step = l.pixel_step;
  size_t pos = 0;
  for (size_t y = 0; y < l.height; y++) {
    uint8_t *row = pixels + y * l.row_step;
    // put does no checks of its own: decode_row calls it only after the count is known to fit the
    // row and the source bytes to lie within the coded data.
    auto put = [&](size_t x, size_t count, const uint8_t *src, bool run) {
      uint8_t *d = row + x * step;
      if (run) {
        const uint8_t b0 = src[0], b1 = src[1], b2 = src[2];
        for (size_t i = 0; i < count; i++, d += step) {
          d[o0] = b0;
          d[o1] = b1;
          d[o2] = b2;
        }
      } else {
        for (size_t i = 0; i < count; i++, d += step, src += 3) {
          d[o0] = src[0];
          d[o1] = src[1];
          d[o2] = src[2];
        }
      }
    };
    if (!decode_row<3>(coded, size, pos, l.width, put)) return fail_data();
  }
  // With three channels there is no alpha data, and a fourth byte in memory is left as it was.
  if (l.channels == 4)
    for (size_t y = 0; y < l.height; y++) {
      // row already includes the alpha offset, so steps of whole pixels land on alpha bytes and
      // leave the colours of the first pass alone.
      uint8_t *row = pixels + y * l.row_step + l.offset[0];
      auto put = [&](size_t x, size_t count, const uint8_t *src, bool run) {
        uint8_t *d = row + x * step;
        if (run)
          for (size_t i = 0; i < count; i++) d[i * step] = src[0];
        else
          for (size_t i = 0; i < count; i++) d[i * step] = src[i];
      };
      if (!decode_row<1>(coded, size, pos, l.width, put)) return fail_data();
    }
  // Both passes together must use up the coded data exactly.
  if (pos != size) return fail_data();
  return l.memory_size;
}

}  // namespace

}  // namespace fl_codec

size_t fl_codec_qrl_encode(uint8_t *out, const uint8_t *pixels, const fl_codec_params *params) {
  fl_codec::tile_layout l;
  if (!fl_codec::encode_call(params, out, pixels, &l)) return fl_codec::fail_call();
  // Layouts QRL cannot code go to RLE with the caller's params unchanged; fl_codec_qrl_decode
  // branches on the same test.
  if (!fl_codec::is_qrl(l)) return fl_codec_rle_encode(out, pixels, params);
  return fl_codec::qrl_encode(out, pixels, l);
}

size_t fl_codec_qrl_decode(uint8_t *pixels, const uint8_t *coded, const fl_codec_params *params) {
  fl_codec::tile_layout l;
  if (!fl_codec::decode_call(params, pixels, coded, &l)) return fl_codec::fail_call();
  if (!fl_codec::is_qrl(l)) return fl_codec_rle_decode(pixels, coded, params);
  return fl_codec::qrl_decode(pixels, coded, params->size, l);
}
