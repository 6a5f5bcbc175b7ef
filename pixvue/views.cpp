// Kernels of the derived views: plane, luminance, Z and bump pictures from the colour image or the Z buffer.
#include "views.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The lookup table of byte b of an RGBA pixel: R, G, B use tables 3, 2, 1; alpha the identity.
const uint8_t *table_of(const uint8_t *tables, int b) {
  // The null check comes before the offset, so a null block gives a null table and through() then
  // hands the byte back unchanged. With a block, byte 0 (R) reads from offset 3 * 256 = 768.
  return tables ? tables + (b < 3 ? 3 - b : 0) * 256 : nullptr;
}

inline uint8_t through(const uint8_t *t, uint8_t v) {
  return t ? t[v] : v;
}

uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
float float_of(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// Mantissas (and the exponent correction) of the square roots of 1.m and 2 x 1.m, by bits 14..23.
const uint32_t *sqrt_table() {
  static uint32_t table[1024];
  static std::once_flag once;
  std::call_once(once, [] {
    for (uint32_t i = 0; i < 1024; i++) {
      // Bit 9 of the index is the lowest exponent bit of the argument. When set, the biased
      // exponent is odd like that of 1.0 (127), and the root of 1.m is stored; when clear, that of
      // 2 x 1.m, since halving an even biased exponent leaves a factor of two over.
      uint32_t y = ((i >> 9) ? 127u : 128u) << 23 | (i & 0x1ff) << 14;
      // Subtracting the halved exponent here lets bump_sqrt add the argument's own halved exponent
      // back with one integer addition.
      table[i] = bits_of(std::sqrt(float_of(y))) - ((y >> 1) & 0x3f800000);
    }
  });
  return table;
}

}  // namespace

void make_colour_view(uint8_t *out, const uint8_t *rgba, size_t n, const uint8_t *tables) {
  const uint8_t *t[4] = {table_of(tables, 0), table_of(tables, 1), table_of(tables, 2), table_of(tables, 3)};
  for (size_t i = 0; i < n * 4; i += 4)
    for (int b = 0; b < 4; b++) out[i + size_t(b)] = through(t[b], rgba[i + size_t(b)]);
}

// Inversion comes after the lookup, so it acts on the value as displayed. The source byte is read
// before the pixel is written.
void make_plane_view(uint8_t *out, const uint8_t *rgba, size_t n, int byte, const uint8_t *tables,
                     bool invert) {
  const uint8_t *t = table_of(tables, byte);
  for (size_t i = 0; i < n * 4; i += 4) {
    uint8_t v = through(t, rgba[i + size_t(byte)]);
    if (invert) v = uint8_t(255 - v);
    out[i] = out[i + 1] = out[i + 2] = v;
    out[i + 3] = 0;
  }
}

void make_luminance_view(uint8_t *out, const uint8_t *rgba, size_t n, const uint8_t *tables) {
  const uint8_t *r = table_of(tables, 0), *g = table_of(tables, 1), *b = table_of(tables, 2);
  for (size_t i = 0; i < n * 4; i += 4) {
    // The weights add up to 4, so the result stays within 0..255 without a clamp: R 10, G 20, B 30
    // give 80 / 4 = 20.
    int v = (through(r, rgba[i]) + 2 * through(g, rgba[i + 1]) + through(b, rgba[i + 2])) / 4;
    out[i] = out[i + 1] = out[i + 2] = uint8_t(v);
    out[i + 3] = 0;
  }
}

// Two passes: the first finds the range, the second maps it to grey with small depths bright. The
// linear view leaves zeros out of the range and paints them black; the logarithmic one leaves out
// values at or beyond 1e9 on the side they would stretch.
std::string convert_depth(const float *depth, uint8_t *out, size_t n, bool logarithmic) {
  float lo = FLT_MAX, hi = -FLT_MAX;
  bool any_lo = false, any_hi = false;
  for (size_t i = 0; i < n; i++) {
    float z = depth[i];
    bool to_lo = logarithmic ? z > -1e9f : z != 0.0f;
    bool to_hi = logarithmic ? z < 1e9f : z != 0.0f;
    if (to_lo && z < lo) lo = z;
    if (to_hi && z > hi) hi = z;
    any_lo |= to_lo;
    any_hi |= to_hi;
  }
  if (!any_lo) lo = FLT_MAX;
  // With no value counted, hi would still be -FLT_MAX; now both ends of the printed range read
  // FLT_MAX.
  if (!any_hi) hi = FLT_MAX;
  char line[128];
  std::snprintf(line, sizeof line, "Z range: [%g , %g]\n", double(lo), double(hi));
  auto grey = [](uint8_t g) { return uint32_t(g) * 0x010101u; };  // R, G, B bytes, alpha 0
  if (logarithmic) {
    float range = std::log(hi + 1.0f - lo);
    for (size_t i = 0; i < n; i++) {
      float z = depth[i];
      uint32_t px;
      if (z < -1e9f) {
        px = grey(255);
      } else if (z <= 1e9f) {
        // Adding 1 - lo makes the logarithm 0 at the near end, so lo maps to 255 and hi to 0. With
        // lo 0 and hi 99, a depth of 9 lies halfway on the scale and comes out near 127. A range
        // of 0 would divide by zero, so such pixels become 255.
        float l = range > 0 ? std::log(z + 1.0f - lo) * 255.0f / range : 0.0f;
        px = grey(uint8_t(std::clamp(255 - int(l + 0.5f), 0, 255)));
      } else {
        px = 0;  // beyond the far limit: shown black rather than as raw bits
      }
      std::memcpy(out + i * 4, &px, 4);
    }
  } else {
    // The range spans 200 grey steps, so lo gives 255 and hi about 55, which keeps real depths
    // apart from the black of zero. With lo 1 and hi 3, a depth of 2 gives about 155. A single
    // depth value uses the fixed step to avoid dividing by zero.
    float scale = hi - lo != 0 ? (hi - lo) * 0.005f : 0.005f;
    for (size_t i = 0; i < n; i++) {
      float z = depth[i];
      uint32_t px = z == 0.0f ? 0 : grey(uint8_t(std::clamp(int(255.0f - (z - lo) / scale), 0, 255)));
      std::memcpy(out + i * 4, &px, 4);
    }
  }
  return line;
}

// Takes the root from the table by the top nine mantissa bits and the lowest exponent bit,
// ignoring the lower mantissa bits. For 4.0 (0x40800000) the index is 512, the entry 0x20000000
// and the halved exponent 0x20000000, which add up to 0x40000000, or 2.0.
float bump_sqrt(float x) {
  if (x <= 0) return 0;
  uint32_t b = bits_of(x);
  return float_of(sqrt_table()[(b >> 14) & 0x3ff] + ((b >> 1) & 0x3f800000));
}

// Cosine between the surface normal (a, b, 1) and a light along (1, 1, 0.6), whose squared length
// is 2.36, scaled to 255. Flat ground gives 0.6 * 166 = 99; dx = dy = -4 at gain 1 gives a = b = 1
// and a shade of 249. Slopes facing away go negative and are cut to 0.
uint8_t bump_shade(float gain, int dx, int dy) {
  static const float d = 255.0f / std::sqrt(2.36f);
  float k = gain * -0.25f;
  float a = k * float(dx), b = k * float(dy);
  float s = (a + b + 0.6f) * d / bump_sqrt(a * a + b * b + 1.0f);
  if (s < 0) return 0;
  if (s > 255) return 255;
  return uint8_t(s);
}

void compute_shade(uint8_t *shade, const uint8_t *grey, int w, int h, float gain, bool use_table) {
  static std::vector<uint8_t> table;
  static float table_gain = NAN;
  // NAN equals nothing, so the first call builds the table; later calls rebuild it only when the
  // gain changes.
  if (use_table && !(table_gain == gain && !table.empty())) {
    table.resize(512 * 512);
    for (int dy = -256; dy < 256; dy++)
      for (int dx = -256; dx < 256; dx++)
        table[size_t(dy + 256) * 512 + size_t(dx + 256)] = bump_shade(gain, dx, dy);
    table_gain = gain;
  }
  for (int y = 0; y < h; y++) {
    const uint8_t *row = grey + size_t(y) * size_t(w) * 4;
    const uint8_t *below = y > 0 ? row - size_t(w) * 4 : nullptr;
    for (int x = 0; x < w; x++) {
      int hgt = row[size_t(x) * 4];
      // Differences of two bytes lie in -255..255, inside the table's -256..255. The left column
      // and the bottom row have no neighbour on that side and count as flat there.
      int dx = x > 0 ? hgt - row[size_t(x - 1) * 4] : 0;
      int dy = below ? below[size_t(x) * 4] - hgt : 0;
      shade[size_t(y) * size_t(w) + size_t(x)] =
          use_table ? table[size_t(dy + 256) * 512 + size_t(dx + 256)] : bump_shade(gain, dx, dy);
    }
  }
}

void compose_bump(uint8_t *out, const uint8_t *shade, const uint8_t *rgba, size_t n, int amount,
                  const uint8_t *tables) {
  if (amount <= 0 || !rgba) {
    for (size_t i = 0; i < n; i++) {
      out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = shade[i];
      out[i * 4 + 3] = 0;
    }
    return;
  }
  // Dividing by the flat-ground shade fraction (0.6 / sqrt(2.36)) keeps level areas near their own
  // colour. At amount 256, g is 655 and e is 0, so colour 200 under the flat shade 99 gives 197.
  // Smaller amounts blend in plain grey shade through e; amount must not exceed 256, or 256 -
  // amount turns negative.
  const uint32_t g = uint32_t(float(amount) / (0.6f / std::sqrt(2.36f)));
  const uint32_t e = uint32_t(256 - amount) * 256;
  for (size_t i = 0; i < n; i++) {
    for (int b = 0; b < 3; b++) {
      uint32_t c = through(table_of(tables, b), rgba[i * 4 + size_t(b)]);
      out[i * 4 + size_t(b)] = uint8_t(std::min<uint32_t>(255, ((c * g + e) * shade[i]) >> 16));
    }
    out[i * 4 + 3] = rgba[i * 4 + 3];
  }
}
