// Mip-maps of texture pictures and lookups filtered over a footprint: trilinear, with several probes along
// the long axis of an elongated footprint (grazing views of a floor).
#pragma once

#include <cstdint>
#include <vector>

#include "vec3.h"

namespace krender {

struct texture;

// How texels are held: at the precision of the picture they came from (8- or 16-bit integers scaled to
// 0..1, half or float values as stored).
enum class texel_kind { u8, u16, f16, f32 };

// One picture or mip-map level: rows from the bottom up, R, G, B per texel.
struct image_level {
  int width = 0, height = 0;
  texel_kind kind = texel_kind::f32;
  std::vector<uint8_t> texels;

  static int texel_bytes(texel_kind k) { return k == texel_kind::u8 ? 3 : k == texel_kind::f32 ? 12 : 6; }
  // Sized for the picture, every texel 0.
  void assign(int w, int h, texel_kind k);
  // Texel i (counted along the rows) as floats, and set from floats (integers rounded, clamped to 0..1).
  void get(size_t i, float rgb[3]) const;
  void set(size_t i, const float rgb[3]);
};

// What lies beyond the edges of a picture: more of it (tiles), or its edge texels (the poles of a sky).
enum class wrap_mode { repeat, clamp };

// The area one lookup stands for, as two axes in (u, v) units, each the full width of the area along it.
struct uv_footprint {
  double ua = 0, va = 0;  // first axis
  double ub = 0, vb = 0;  // second axis
};

// How a footprint is read from a mip-map: the level (fractional: between two levels), how many probes
// along the long axis, and the step between probes in (u, v).
struct lookup_plan {
  double level = 0;
  int probes = 1;
  double step_u = 0, step_v = 0;
};

constexpr int max_probes = 16;  // the most elongated footprint read in full; longer ones are blurred

// Each level half the size of the one before (sizes rounded down, at least 1), texels the area average, held
// as the picture's texels are.
std::vector<image_level> build_mip_levels(const image_level &picture);

// The plan for a footprint on a picture of the size with the number of levels (the full size counted).
lookup_plan plan_lookup(int width, int height, int levels, const uv_footprint &footprint);

// The texture's colour over the footprint centred on (u, v); u always repeats, v as the mode says.
vec3 filtered_lookup(const texture &t, double u, double v, const uv_footprint &footprint, wrap_mode v_wrap);

// The bilinear colour at (u, v) of one level.
vec3 bilinear(const image_level &level, double u, double v, wrap_mode v_wrap);

}  // namespace krender
