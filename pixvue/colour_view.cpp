// The viewer's display transform on OpenColorIO: settings, name checks, and the conversion of frames to the
// bytes on screen (a table per channel when the transform keeps the channels apart, else pixel by pixel).
#include "colour_view.h"

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "colour/config.h"
#include "viewer_state.h"

colour_view_settings cv;

namespace {

namespace OCIO = colour::OCIO;

struct transform {
  OCIO::ConstCPUProcessorRcPtr cpu;
  bool tables = false;              // channel by channel: the tables below say it all
  std::vector<uint8_t> half_table;  // 3 x 65536: R, G, B of every half value
  std::vector<uint8_t> byte_table;  // 3 x 256
  bool bytes_identity = false;
};

struct colour_state {
  OCIO::ConstConfigRcPtr config;
  uint64_t generation = 1;
  uint64_t built = 0;  // generation the transforms were made for
  transform for_float, for_bytes;
};
colour_state cs;

uint8_t to_byte(float v) {
  float e = v * 255.0f + 0.5f;
  if (!(e >= 0.0f)) return 0;
  if (e >= 255.0f) return 255;
  return uint8_t(int(e));
}

// NaN and infinities never reach the transform as they are.
float finite(float v) {
  if (std::isnan(v)) return 0.0f;
  if (std::isinf(v)) return v > 0 ? 65504.0f : -65504.0f;
  return v;
}

std::string space_for(colour::input_kind kind) {
  return colour::input_space(*cs.config, cv.colour_space, "", pv.image_name, kind);
}

transform make_transform(colour::input_kind kind) {
  transform t;
  auto proc =
      colour::display_processor(cs.config, space_for(kind), cv.display, cv.view, cv.exposure, cv.gamma);
  t.cpu =
      proc->getOptimizedCPUProcessor(OCIO::BIT_DEPTH_F32, OCIO::BIT_DEPTH_F32, OCIO::OPTIMIZATION_DEFAULT);
  t.tables = !proc->hasChannelCrosstalk();
  if (!t.tables) return t;
  size_t n = kind == colour::input_kind::float_colour ? 65536 : 256;
  std::vector<float> rgb(n * 3);
  for (size_t i = 0; i < n; i++) {
    float v = n == 256 ? float(i) / 255.0f : finite(float_from_half(uint16_t(i)));
    rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = v;
  }
  OCIO::PackedImageDesc desc(rgb.data(), long(n), 1, 3);
  t.cpu->apply(desc);
  auto &table = n == 256 ? t.byte_table : t.half_table;
  table.resize(n * 3);
  for (size_t c = 0; c < 3; c++)
    for (size_t i = 0; i < n; i++) table[c * n + i] = to_byte(rgb[i * 3 + c]);
  if (n == 256) {
    t.bytes_identity = true;
    for (size_t c = 0; c < 3; c++)
      for (size_t i = 0; i < 256; i++) t.bytes_identity = t.bytes_identity && t.byte_table[c * 256 + i] == i;
  }
  return t;
}

void build() {
  colour_setup();
  if (cs.built == cs.generation) return;
  cs.for_float = make_transform(colour::input_kind::float_colour);
  cs.for_bytes = make_transform(colour::input_kind::integer_colour);
  cs.built = cs.generation;
}

void changed() {
  cs.generation++;
}

// Settles one name: the given one when the configuration knows it, else the default (told once).
void settle(std::string &name, colour::name_kind kind, const std::string &fallback,
            const std::string &display) {
  if (!name.empty()) {
    std::string why = colour::check_name(*cs.config, kind, name, display);
    if (why.empty()) return;
    std::fprintf(stderr, "pixvue: %s; \"%s\" is used\n", why.c_str(), fallback.c_str());
  }
  name = fallback;
}

// Converts floats (R, G, B, A per pixel) in place through the whole transform, then to bytes.
void pixels_through(const transform &t, float *rgba, size_t n, uint8_t *out) {
  OCIO::PackedImageDesc desc(rgba, long(n), 1, 4);
  t.cpu->apply(desc);
  for (size_t i = 0; i < n * 4; i++) out[i] = to_byte(rgba[i]);
}

}  // namespace

uint16_t half_from_float(float v) {
  return imath_float_to_half(v);
}
float float_from_half(uint16_t h) {
  return imath_half_to_float(h);
}

void colour_setup() {
  if (cv.loaded) return;
  cv.loaded = true;
  cs.config = colour::load_config(
      cv.config_file, [](const std::string &w) { std::fprintf(stderr, "pixvue: %s\n", w.c_str()); });
  const std::string default_display = cs.config->getDefaultDisplay();
  settle(cv.display, colour::name_kind::display, default_display, "");
  settle(cv.view, colour::name_kind::view, cs.config->getDefaultView(cv.display.c_str()), cv.display);
  if (!cv.colour_space.empty()) {
    std::string why = colour::check_name(*cs.config, colour::name_kind::colour_space, cv.colour_space);
    if (!why.empty()) {
      std::fprintf(stderr, "pixvue: %s; the file's own is used\n", why.c_str());
      cv.colour_space.clear();
    }
  }
  changed();
}

std::vector<std::string> colour_displays() {
  colour_setup();
  return colour::names(*cs.config, colour::name_kind::display);
}

std::vector<std::string> colour_views(const std::string &display) {
  colour_setup();
  return colour::names(*cs.config, colour::name_kind::view, display);
}

bool colour_choose(const std::string &display, const std::string &view) {
  colour_setup();
  if (!colour::check_name(*cs.config, colour::name_kind::view, view, display).empty()) return false;
  cv.display = display;
  cv.view = view;
  changed();
  return true;
}

void colour_add_exposure(float stops) {
  cv.exposure += stops;
  changed();
}
void colour_reset_exposure() {
  cv.exposure = cv.start_exposure;
  changed();
}
void colour_add_gamma(float step) {
  cv.gamma = std::max(0.1f, std::round((cv.gamma + step) * 100.0f) / 100.0f);
  changed();
}
void colour_reset_gamma() {
  cv.gamma = 1.0f;
  changed();
}

uint64_t colour_generation() {
  return cs.generation;
}

std::string colour_status_text() {
  char buf[64];
  std::snprintf(buf, sizeof buf, "E%+.1f g%.2f ", double(cv.exposure), double(cv.gamma));
  return buf + cv.display + "/" + cv.view;
}

bool colour_bytes_unchanged() {
  build();
  return cs.for_bytes.tables && cs.for_bytes.bytes_identity;
}

void colour_to_display(uint8_t *out, const uint16_t *half, size_t pixels) {
  build();
  const transform &t = cs.for_float;
  if (t.tables) {
    const uint8_t *r = t.half_table.data(), *g = r + 65536, *b = g + 65536;
    for (size_t i = 0; i < pixels; i++) {
      const uint16_t *p = half + i * 4;
      uint8_t *o = out + i * 4;
      o[0] = r[p[0]];
      o[1] = g[p[1]];
      o[2] = b[p[2]];
      o[3] = to_byte(finite(float_from_half(p[3])));
    }
    return;
  }
  std::vector<float> buf;
  constexpr size_t chunk = 4096;
  for (size_t at = 0; at < pixels; at += chunk) {
    size_t n = std::min(chunk, pixels - at);
    buf.resize(n * 4);
    for (size_t i = 0; i < n * 4; i++) buf[i] = finite(float_from_half(half[at * 4 + i]));
    pixels_through(t, buf.data(), n, out + at * 4);
  }
}

void colour_to_display(uint8_t *out, const uint8_t *bytes, size_t pixels) {
  build();
  const transform &t = cs.for_bytes;
  if (t.tables) {
    const uint8_t *r = t.byte_table.data(), *g = r + 256, *b = g + 256;
    for (size_t i = 0; i < pixels; i++) {
      const uint8_t *p = bytes + i * 4;
      uint8_t *o = out + i * 4;
      o[0] = r[p[0]];
      o[1] = g[p[1]];
      o[2] = b[p[2]];
      o[3] = p[3];
    }
    return;
  }
  std::vector<float> buf;
  constexpr size_t chunk = 4096;
  for (size_t at = 0; at < pixels; at += chunk) {
    size_t n = std::min(chunk, pixels - at);
    buf.resize(n * 4);
    for (size_t i = 0; i < n * 4; i++) buf[i] = float(bytes[at * 4 + i]) / 255.0f;
    pixels_through(t, buf.data(), n, out + at * 4);
  }
}
