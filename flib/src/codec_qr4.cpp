// The QR4 codec: whole 8-bit A, B, G, R pixels in per-row run packets.
#include <bit>
#include <cstring>

#include "codec_layout.h"
#include "flib/bytes.h"
#include "flib/codec.h"
#include "flib/error.h"

namespace fl_codec {

namespace {

// Looks at the coded form only, not at the memory offsets, so a tile may be encoded from one pixel
// layout and decoded into another.
bool is_qr4(const tile_layout &l) {
  return l.bpc == 1 && l.channels == 4;
}

// A coded pixel as a number whose byte 0 is coded channel 0.
uint32_t key_of(const uint8_t *px, const tile_layout &l) {
  return uint32_t(px[l.offset[0]]) | uint32_t(px[l.offset[1]]) << 8 | uint32_t(px[l.offset[2]]) << 16 |
         uint32_t(px[l.offset[3]]) << 24;
}

size_t qr4_encode(uint8_t *out, const uint8_t *pixels, const tile_layout &l) {
  std::unique_ptr<uint32_t[]> keys(new (std::nothrow) uint32_t[l.width]);
  if (!keys) {
    fl_set_error(FL_NO_MEMORY);
    return 0;
  }
  const bool fast = is_rotated_bgra(l);
  size_t pos = 0;
  for (size_t y = 0; y < l.height; y++) {
    const uint8_t *px = pixels + y * l.row_step;
    if (fast)
      for (size_t x = 0; x < l.width; x++) keys[x] = std::rotl(fl_get_le32(px + 4 * x), 8);
    else
      for (size_t x = 0; x < l.width; x++, px += l.pixel_step) keys[x] = key_of(px, l);
    // The packet coder gives up before the output reaches raw_size, so a packed tile is shorter
    // than the raw one and qr4_decode can tell them apart by length alone. The raw form starts
    // again at out, over the packets of earlier rows. A row P P P Q S takes 5 + 9 = 14 bytes
    // against 20 raw; a one-pixel tile would need 5 against 4 and goes raw.
    if (!encode_row_packets<4>(keys.get(), l.width, out, pos, l.raw_size)) return raw_encode(out, pixels, l);
  }
  return pos;
}

// Stores `count` pixels of one packet at `d`: rotated 4-byte pixels, or byte by byte at the channel offsets.
template <bool Fast>
void put_pixels(uint8_t *d, size_t count, const uint8_t *src, bool run, const tile_layout &l) {
  if (Fast) {
    if (run) {
      // Coded A, B, G, R load with A as the lowest byte; rotating right by 8 moves A to the top
      // and so undoes the rotation in qr4_encode.
      const uint32_t m = std::rotr(fl_get_le32(src), 8);
      for (size_t i = 0; i < count; i++) fl_put_le32(d + 4 * i, m);
    } else {
      for (size_t i = 0; i < count; i++) fl_put_le32(d + 4 * i, std::rotr(fl_get_le32(src + 4 * i), 8));
    }
    return;
  }
  for (size_t i = 0; i < count; i++, d += l.pixel_step) {
    const uint8_t *s = run ? src : src + 4 * i;
    for (int j = 0; j < 4; j++) d[l.offset[j]] = s[j];
  }
}

template <bool Fast>
size_t qr4_decode_rows(uint8_t *pixels, const uint8_t *in, size_t size, const tile_layout &l) {
  size_t pos = 0;
  for (size_t y = 0; y < l.height; y++) {
    uint8_t *row = pixels + y * l.row_step;
    size_t x = 0;
    while (x < l.width) {
      if (pos >= size) return fail_data();
      const uint8_t h = in[pos];
      // The low seven bits hold the count less one: 0x82 is a run of 3 with 4 bytes behind it,
      // 0x02 a literal of 3 with 12.
      const size_t count = size_t(h & 0x7F) + 1;
      // Packets end with their row; a longer one would write past the row's last pixel.
      if (count > l.width - x) return fail_data();
      const bool run = (h & 0x80) != 0;
      const size_t bytes = run ? 4 : 4 * count;
      // pos < size holds here, so the subtraction cannot wrap.
      if (size - pos - 1 < bytes) return fail_data();
      put_pixels<Fast>(row + x * l.pixel_step, count, in + pos + 1, run, l);
      pos += 1 + bytes;
      x += count;
    }
  }
  // Bytes left over after the last row also fail the call, although all pixels have been stored by
  // then.
  if (pos != size) return fail_data();
  return l.memory_size;
}

size_t qr4_decode(uint8_t *pixels, const uint8_t *coded, size_t size, const tile_layout &l) {
  // This test must come first, since raw data has no packet headers.
  if (size == l.raw_size) return raw_decode(pixels, coded, size, l);
  return is_rotated_bgra(l) ? qr4_decode_rows<true>(pixels, coded, size, l)
                            : qr4_decode_rows<false>(pixels, coded, size, l);
}

}  // namespace

}  // namespace fl_codec

size_t fl_codec_qr4_encode(uint8_t *out, const uint8_t *pixels, const fl_codec_params *params) {
  fl_codec::tile_layout l;
  if (!fl_codec::encode_call(params, out, pixels, &l)) return fl_codec::fail_call();
  // Other layouts pass down to QRL. The decoder makes the same choice with the same test, so the
  // two must change together.
  if (!fl_codec::is_qr4(l)) return fl_codec_qrl_encode(out, pixels, params);
  return fl_codec::qr4_encode(out, pixels, l);
}

size_t fl_codec_qr4_decode(uint8_t *pixels, const uint8_t *coded, const fl_codec_params *params) {
  fl_codec::tile_layout l;
  if (!fl_codec::decode_call(params, pixels, coded, &l)) return fl_codec::fail_call();
  if (!fl_codec::is_qr4(l)) return fl_codec_qrl_decode(pixels, coded, params);
  return fl_codec::qr4_decode(pixels, coded, params->size, l);
}
