// Derived pictures of the current frame: a channel as grey, luminance, the Z buffer as grey, and the bump
// (relief) shading with its table-driven square root. Pictures are RGBA bytes, row 0 at the bottom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Tables: the 1024-byte lookup block (table 0 identity for alpha, 1..3 B, G, R), or null for none.
// Colour through the tables (all four bytes).
void make_colour_view(uint8_t *out, const uint8_t *rgba, size_t pixels, const uint8_t *tables);
// Byte b (0 R, 1 G, 2 B, 3 alpha) repeated in R, G and B, alpha 0; inverted (255 - v) when asked.
void make_plane_view(uint8_t *out, const uint8_t *rgba, size_t pixels, int byte, const uint8_t *tables,
                     bool invert);
// Grey (R + 2G + B) / 4.
void make_luminance_view(uint8_t *out, const uint8_t *rgba, size_t pixels, const uint8_t *tables);

// Z buffer to grey pixels in `out` (R = G = B = g, alpha 0); the Z buffer itself is kept, so the linear
// and the logarithmic view can both be made from it. Returns the range line "Z range: [%g , %g]\n".
std::string convert_depth(const float *depth, uint8_t *out, size_t pixels, bool logarithmic);

// Table-driven single-precision square root.
float bump_sqrt(float x);
// Shade of one pixel for height differences dx, dy with gain `gain`, 0..255.
uint8_t bump_shade(float gain, int dx, int dy);

// Shade buffer (one byte per pixel) of a grey source (byte 0 of each RGBA pixel). With `use_table` every
// pixel costs one look-up in a 512 x 512 table built for the gain.
void compute_shade(uint8_t *shade, const uint8_t *grey_rgba, int width, int height, float gain,
                   bool use_table);
// Bump picture: the grey shade, or with colour amount a > 0 the colour image tinted by the shade.
void compose_bump(uint8_t *out, const uint8_t *shade, const uint8_t *rgba, size_t pixels, int amount,
                  const uint8_t *tables);
