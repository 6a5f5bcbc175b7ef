// Turning pixels between straight and associated colour, at 8 and 16 bits and in floats.
#include "flib/alpha.h"

#include "flib/bytes.h"

namespace {

// Moves the colour channels of a pixel buffer between straight and associated form in place,
// leaving alpha untouched. The integer entry point rejects unusable shapes, then picks the
// operation from the target form alone. It passes that operation to the 8- or 16-bit loop, which
// applies it with the matching full-scale value. Floats have their own loop with the arithmetic
// written out.
template <typename Op>
void convert8(uint8_t *p, size_t count, const fl_pixel_shape &s, Op op) {
  for (size_t i = 0; i < count; i++, p += s.channels) {
    uint32_t a = p[s.alpha_at];
    if (a == 255) continue;  // opaque: both forms agree
    for (int c = 0; c < s.channels; c++)
      if (c != s.alpha_at) p[c] = uint8_t(op(p[c], a, 255));
  }
}

// With four channels and alpha last, a pixel spans 8 bytes and its alpha is the little-endian pair
// at byte 6.
template <typename Op>
void convert16(uint8_t *p, size_t count, const fl_pixel_shape &s, Op op) {
  const size_t step = size_t(s.channels) * 2;
  for (size_t i = 0; i < count; i++, p += step) {
    uint32_t a = fl_get_le16(p + 2 * s.alpha_at);
    if (a == 65535) continue;
    for (int c = 0; c < s.channels; c++)
      if (c != s.alpha_at) fl_put_le16(p + 2 * c, uint16_t(op(fl_get_le16(p + 2 * c), a, 65535)));
  }
}

}  // namespace

void fl_alpha_convert(void *pixels, size_t count, fl_pixel_shape shape, int from, int to) {
  if (from == to || !pixels || shape.channels < 2 || shape.alpha_at < 0 || shape.alpha_at >= shape.channels)
    return;
  auto *p = static_cast<uint8_t *>(pixels);
  bool associate = to == FL_ALPHA_ASSOCIATED;
  if (shape.bytes == 2) {
    if (associate)
      convert16(p, count, shape, fl_associate_value);
    else
      convert16(p, count, shape, fl_dissociate_value);
  } else {
    if (associate)
      convert8(p, count, shape, fl_associate_value);
    else
      convert8(p, count, shape, fl_dissociate_value);
  }
}

// Alpha 0.5 takes a straight 0.8 to 0.4, and dividing brings it back. Dissociating at alpha 0
// stores 0 instead of dividing by zero.
void fl_alpha_convert_float(float *pixels, size_t count, int channels, int alpha_at, int from, int to) {
  if (from == to || !pixels || channels < 2 || alpha_at < 0 || alpha_at >= channels) return;
  bool associate = to == FL_ALPHA_ASSOCIATED;
  for (size_t i = 0; i < count; i++, pixels += channels) {
    float a = pixels[alpha_at];
    for (int c = 0; c < channels; c++) {
      if (c == alpha_at) continue;
      if (associate)
        pixels[c] *= a;
      else
        pixels[c] = a == 0 ? 0.0f : pixels[c] / a;
    }
  }
}
