// The viewer's colour management: the configuration in force, the display and view, exposure and gamma,
// and the bytes on screen made from a frame's halves (float frames) or bytes (integer frames).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "display/gpu_picture.h"

struct colour_view_settings {
  std::string config_file;      // -ocio
  std::string colour_space;     // -cs: the input space of every frame
  std::string display, view;    // -display, -view; empty: the configuration's defaults
  float exposure = 0.0f;        // stops, before the display transform
  float start_exposure = 0.0f;  // -e: what the reset key goes back to
  float gamma = 1.0f;           // on scene-linear values after exposure
  bool loaded = false;
};
extern colour_view_settings cv;

// Loads the configuration in force and settles the names: each one the configuration does not know is told
// on standard error with the choices there are, and the default is used. Idempotent.
void colour_setup();

// The configuration's displays, and the views of a display.
std::vector<std::string> colour_displays();
std::vector<std::string> colour_views(const std::string &display);
// Chooses a display and view (the View menu); false when the configuration does not have them.
bool colour_choose(const std::string &display, const std::string &view);
// Exposure steps (stops, added) and the reset; gamma steps. Each change makes new display pictures.
void colour_add_exposure(float stops);
void colour_reset_exposure();
void colour_add_gamma(float step);
void colour_reset_gamma();

// Grows with every change of the transform: pictures made through an older one are made again.
uint64_t colour_generation();

// "E+1.5 g1.00 sRGB/Standard": what the status line says of the display transform.
std::string colour_status_text();

// True when integer frames pass the display transform unchanged (so their bytes are shown as they are).
bool colour_bytes_unchanged();
// The display transform into RGBA bytes: from RGBA halves (float frames) or RGBA bytes (integer frames).
// NaN becomes 0 and infinities the largest half of their sign before the transform: never a crash.
void colour_to_display(uint8_t *out, const uint16_t *half, size_t pixels);
void colour_to_display(uint8_t *out, const uint8_t *bytes, size_t pixels);

// Draws a float frame through the transform on the GPU (`picture` without the settings, which are filled
// in here); false when the CPU route must draw it: PIXVUE_COLOUR=cpu asks for that, and a context that cannot
// run the shader is told once with -v.
bool colour_draw_on_gpu(display::half_picture picture);

// Half-float conversions of the frame buffers.
uint16_t half_from_float(float v);
float float_from_half(uint16_t h);
