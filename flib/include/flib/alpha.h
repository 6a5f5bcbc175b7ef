// Colour and alpha: the straight and associated forms of a pixel's colour, and turning rows between them.
#pragma once

#include <cstddef>
#include <cstdint>

// How the colour of an image stands to its alpha. Associated colour is already multiplied by alpha, as a
// render writes it and as the native image file holds it unless the file records straight colour.
enum : int { FL_ALPHA_ASSOCIATED = 0, FL_ALPHA_STRAIGHT = 1 };

// Where the channels of a pixel lie: `channels` values per pixel, alpha the one at `alpha_at`, every other
// one colour. `bytes` per value: 1, or 2 for little-endian 16-bit values (flib's rows).
struct fl_pixel_shape {
  int channels = 4;
  int alpha_at = 3;
  int bytes = 1;
};

// Turns `count` pixels in place from one form into the other (nothing when from == to). Associating rounds
// c * a / max to nearest; dissociating rounds c * max / a to nearest, limited to max, and gives 0 where alpha
// is 0.
void fl_alpha_convert(void *pixels, size_t count, fl_pixel_shape shape, int from, int to);

// The same for float values (alpha 0 dissociates to colour 0; no limit, values above 1 stay).
void fl_alpha_convert_float(float *pixels, size_t count, int channels, int alpha_at, int from, int to);

// One value of either width.
inline uint32_t fl_associate_value(uint32_t c, uint32_t a, uint32_t max) {
  return uint32_t((2 * uint64_t(c) * a + max) / (2 * uint64_t(max)));
}
inline uint32_t fl_dissociate_value(uint32_t c, uint32_t a, uint32_t max) {
  if (a == 0) return 0;
  uint64_t v = (2 * uint64_t(c) * max + a) / (2 * uint64_t(a));
  return v > max ? max : uint32_t(v);
}
