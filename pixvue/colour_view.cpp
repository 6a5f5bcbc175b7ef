// The viewer's display transform on OpenColorIO: settings, name checks, and the conversion of frames to the
// bytes on screen (a table per channel when the transform keeps the channels apart, else pixel by pixel).
#include "colour_view.h"

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "colour/config.h"
#include "colour/gpu_shader.h"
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
  uint64_t shader_generation = 1;  // grows when the shaders change (not with exposure and gamma)
  display::colour_program program;
  uint64_t program_generation = 0;
  std::string program_from;  // the frames' colour space the program was made for
  bool gpu_refused = false, gpu_told = false;
  uint64_t built = 0;      // generation the transforms were made for
  std::string built_from;  // and the float frames' colour space
  bool float_made = false, bytes_made = false;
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

// The frames' colour space: -cs, else what the file says (float files), else the file rules, else by kind.
std::string space_for(colour::input_kind kind) {
  std::string says;
  if (kind == colour::input_kind::float_colour && cv.colour_space.empty())
    says = colour::file_space(*cs.config, pv.file_colour_space, pv.file_chromaticities);
  return colour::input_space(*cs.config, cv.colour_space, says, pv.image_name, kind);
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

// The transforms are made when first needed after a change: a float frame never waits for the integer one.
void build(bool for_float) {
  colour_setup();
  std::string from = space_for(colour::input_kind::float_colour);
  if (cs.built != cs.generation || cs.built_from != from) {
    if (cs.built == cs.generation) cs.generation++;  // pictures made from the other space are made again
    cs.built = cs.generation;
    cs.built_from = from;
    cs.float_made = cs.bytes_made = false;
  }
  if (for_float && !cs.float_made) cs.for_float = make_transform(colour::input_kind::float_colour);
  if (!for_float && !cs.bytes_made) cs.for_bytes = make_transform(colour::input_kind::integer_colour);
  (for_float ? cs.float_made : cs.bytes_made) = true;
}

void changed() {
  cs.generation++;
}

void shaders_changed() {
  cs.generation++;
  cs.shader_generation++;
}

// The float route's shaders: the frame's space to scene-linear, then scene-linear to the display and view,
// with exposure and gamma between them as uniforms, exactly where the CPU route's processor has them.
void make_program() {
  const std::string from = space_for(colour::input_kind::float_colour);
  if (cs.program_generation == cs.shader_generation && cs.program_from == from) return;
  const std::string linear = cs.config->hasRole(OCIO::ROLE_SCENE_LINEAR) ? OCIO::ROLE_SCENE_LINEAR : from;
  auto dv = OCIO::DisplayViewTransform::Create();
  dv->setSrc(linear.c_str());
  dv->setDisplay(cv.display.c_str());
  dv->setView(cv.view.c_str());
  cs.program.to_linear = colour::extract_gpu_shader(cs.config->getProcessor(from.c_str(), linear.c_str()),
                                                    "pv_to_linear", "pv_a");
  cs.program.to_display = colour::extract_gpu_shader(cs.config->getProcessor(dv), "pv_to_display", "pv_b");
  cs.program.key++;  // the drawing layer builds its GL program again
  cs.program_generation = cs.shader_generation;
  cs.program_from = from;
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
  shaders_changed();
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
  shaders_changed();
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
  build(false);
  return cs.for_bytes.tables && cs.for_bytes.bytes_identity;
}

namespace {

// What one source sample type needs of the transform: halves and bytes differ only in their transform, the
// table they index, how alpha passes and how a sample becomes a float.
struct half_samples {
  using type = uint16_t;
  static constexpr bool floats = true;
  static constexpr size_t table_size = 65536;
  static const std::vector<uint8_t> &table(const transform &t) { return t.half_table; }
  static uint8_t alpha(uint16_t a) { return to_byte(finite(float_from_half(a))); }
  static float value(uint16_t v) { return finite(float_from_half(v)); }
};
struct byte_samples {
  using type = uint8_t;
  static constexpr bool floats = false;
  static constexpr size_t table_size = 256;
  static const std::vector<uint8_t> &table(const transform &t) { return t.byte_table; }
  static uint8_t alpha(uint8_t a) { return a; }
  static float value(uint8_t v) { return float(v) / 255.0f; }
};

template <class samples>
void to_display(uint8_t *out, const typename samples::type *in, size_t pixels) {
  build(samples::floats);
  const transform &t = samples::floats ? cs.for_float : cs.for_bytes;
  if (t.tables) {
    const uint8_t *r = samples::table(t).data(), *g = r + samples::table_size, *b = g + samples::table_size;
    for (size_t i = 0; i < pixels; i++) {
      const typename samples::type *p = in + i * 4;
      uint8_t *o = out + i * 4;
      o[0] = r[p[0]];
      o[1] = g[p[1]];
      o[2] = b[p[2]];
      o[3] = samples::alpha(p[3]);
    }
    return;
  }
  std::vector<float> buf;
  constexpr size_t chunk = 4096;
  for (size_t at = 0; at < pixels; at += chunk) {
    size_t n = std::min(chunk, pixels - at);
    buf.resize(n * 4);
    for (size_t i = 0; i < n * 4; i++) buf[i] = samples::value(in[at * 4 + i]);
    pixels_through(t, buf.data(), n, out + at * 4);
  }
}

}  // namespace

void colour_to_display(uint8_t *out, const uint16_t *half, size_t pixels) {
  to_display<half_samples>(out, half, pixels);
}

void colour_to_display(uint8_t *out, const uint8_t *bytes, size_t pixels) {
  to_display<byte_samples>(out, bytes, pixels);
}

bool colour_draw_on_gpu(display::half_picture picture) {
  if (cs.gpu_refused) return false;
  const char *route = std::getenv("PIXVUE_COLOUR");
  if (route && std::string(route) == "cpu") {
    cs.gpu_refused = true;
    if (pv.verbose)
      std::fprintf(stderr, "pixvue: the display transform runs on the CPU (PIXVUE_COLOUR=cpu)\n");
    return false;
  }
  colour_setup();
  std::string why;
  try {
    make_program();
  } catch (const OCIO::Exception &e) {
    why = std::string("OpenColorIO gives no shader: ") + e.what();
  }
  picture.gain = std::exp2(cv.exposure);
  picture.inv_gamma = cv.gamma > 0.0f ? 1.0f / cv.gamma : 1.0f;
  if (why.empty() && display::draw_half_picture(cs.program, picture, why)) {
    if (pv.verbose && !cs.gpu_told) std::fprintf(stderr, "pixvue: the display transform runs on the GPU\n");
    cs.gpu_told = true;
    return true;
  }
  cs.gpu_refused = true;
  if (pv.verbose) std::fprintf(stderr, "pixvue: the display transform runs on the CPU: %s\n", why.c_str());
  return false;
}
