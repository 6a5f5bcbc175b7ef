// Float pictures drawn through a colour shader: the frame as a half-float texture, the shader's lookup
// textures and uniforms, exposure and gamma as uniforms, and the viewer's byte lookups after the transform.
#pragma once

#include <cstdint>
#include <string>

#include "colour/gpu_shader.h"

namespace display {

// The colour transform as two shaders around exposure and gamma: `to_linear` (function pv_to_linear) from
// the frame's colour space to scene-linear, `to_display` (function pv_to_display) from there to the display.
struct colour_program {
  uint64_t key = 0;  // changes whenever the shaders do
  colour::gpu_shader to_linear, to_display;
};

// One draw: the frame (RGBA halves, rows bottom first), the part shown and where, and the settings.
struct half_picture {
  const uint16_t *pixels = nullptr;
  const void *identity = nullptr;  // the frame's buffer: uploaded again only when it or `serial` changes
  long serial = 0;
  int width = 0, height = 0;       // the whole frame
  int x = 0, y = 0, w = 0, h = 0;  // the part shown (frame pixels, from the lower left)
  int left = 0, bottom = 0;        // window position of its lower-left corner
  int zoom = 1;
  float gain = 1.0f;                // 2^exposure
  float inv_gamma = 1.0f;           // power after the gain
  const uint8_t *lookup = nullptr;  // the viewer's tables (4 x 256: identity, B, G, R) or null
  uint64_t lookup_key = 0;
};

// Draws the picture through the program; false (and nothing drawn) when the context cannot: the reason is
// in `why` the first time, and every later call returns false at once.
bool draw_half_picture(const colour_program &program, const half_picture &picture, std::string &why);

}  // namespace display
