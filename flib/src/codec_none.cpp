// The None codec: pixel-interleaved raw values, big-endian, the masked channels in coded order.
#include <bit>
#include <cstring>

#include "codec_layout.h"
#include "flib/bytes.h"
#include "flib/codec.h"

namespace fl_codec {

namespace {

// The coded form puts the high byte of a value first while memory holds the low byte first, so k
// runs downwards: with BPC 2, 0x1234 stored as 34 12 is written as 12 34. out just advances,
// because the coded form has no gaps between pixels or rows.
template <int BPC>
void encode_rows(uint8_t *out, const uint8_t *pixels, const tile_layout &l) {
  for (size_t y = 0; y < l.height; y++) {
    const uint8_t *px = pixels + y * l.row_step;
    for (size_t x = 0; x < l.width; x++, px += l.pixel_step)
      for (int j = 0; j < l.channels; j++)
        for (int k = BPC - 1; k >= 0; k--) *out++ = px[l.offset[j] + size_t(k)];
  }
}

// `MB` bytes of each value kept in memory: all of them, or 1 for the high byte only.
template <int BPC, int MB>
void decode_rows(uint8_t *pixels, const uint8_t *in, const tile_layout &l) {
  for (size_t y = 0; y < l.height; y++) {
    uint8_t *px = pixels + y * l.row_step;
    // in moves by BPC even when MB is 1, so the dropped low bytes are still passed over: with BPC
    // 2 and MB 1, coded 12 34 stores only 12. Pixel bytes outside the coded channels keep their
    // old contents.
    for (size_t x = 0; x < l.width; x++, px += l.pixel_step)
      for (int j = 0; j < l.channels; j++, in += BPC)
        for (int k = 0; k < MB; k++) px[l.offset[j] + size_t(k)] = MB == 1 ? in[0] : in[BPC - 1 - k];
  }
}

// Rotating left by 8 brings memory byte 3 to the front: bytes 11 22 33 44 load as 0x44332211,
// become 0x33221144 and are written as 44 11 22 33. This equals encode_rows<1> only for the
// offsets that is_rotated_bgra tests.
void encode_rotated_bgra(uint8_t *out, const uint8_t *pixels, const tile_layout &l) {
  for (size_t y = 0; y < l.height; y++) {
    const uint8_t *px = pixels + y * l.row_step;
    for (size_t x = 0; x < l.width; x++, out += 4) fl_put_le32(out, std::rotl(fl_get_le32(px + 4 * x), 8));
  }
}

void decode_rotated_bgra(uint8_t *pixels, const uint8_t *in, const tile_layout &l) {
  for (size_t y = 0; y < l.height; y++) {
    uint8_t *px = pixels + y * l.row_step;
    for (size_t x = 0; x < l.width; x++, in += 4) fl_put_le32(px + 4 * x, std::rotr(fl_get_le32(in), 8));
  }
}

}  // namespace

size_t raw_encode(uint8_t *out, const uint8_t *pixels, const tile_layout &l) {
  if (is_rotated_bgra(l))
    encode_rotated_bgra(out, pixels, l);
  else if (l.bpc == 1)
    encode_rows<1>(out, pixels, l);
  else if (l.bpc == 2)
    encode_rows<2>(out, pixels, l);
  else
    encode_rows<4>(out, pixels, l);
  return l.raw_size;
}

size_t raw_decode(uint8_t *pixels, const uint8_t *coded, size_t size, const tile_layout &l) {
  // The row loops below check no bounds, so this exact match is what keeps them inside coded.
  if (size != l.raw_size) return fail_data();
  if (is_rotated_bgra(l))
    decode_rotated_bgra(pixels, coded, l);
  else if (l.bpc == 1)
    decode_rows<1, 1>(pixels, coded, l);
  else if (l.bpc == 2 && l.mem_bytes == 2)
    decode_rows<2, 2>(pixels, coded, l);
  else if (l.bpc == 2)
    decode_rows<2, 1>(pixels, coded, l);
  else if (l.mem_bytes == 4)
    decode_rows<4, 4>(pixels, coded, l);
  else
    decode_rows<4, 1>(pixels, coded, l);
  return l.memory_size;
}

}  // namespace fl_codec

size_t fl_codec_none_encode(uint8_t *out, const uint8_t *pixels, const fl_codec_params *params) {
  fl_codec::tile_layout l;
  // In encoding, params->size is the room at out; in decoding it is the length of the coded data.
  if (!fl_codec::encode_call(params, out, pixels, &l)) return fl_codec::fail_call();
  return fl_codec::raw_encode(out, pixels, l);
}

size_t fl_codec_none_decode(uint8_t *pixels, const uint8_t *coded, const fl_codec_params *params) {
  fl_codec::tile_layout l;
  if (!fl_codec::decode_call(params, pixels, coded, &l)) return fl_codec::fail_call();
  return fl_codec::raw_decode(pixels, coded, params->size, l);
}
