// Keys of the lookups, views, bump, tools and writing: each makes or changes the view picture of the
// current frame, prints what it measures, or asks for the picture to be written after the next drawing.
#include "view_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "colour_view.h"
#include "display/display.h"
#include "lookup.h"
#include "loop_state.h"
#include "menus.h"
#include "save.h"
#include "viewer_state.h"
#include "views.h"

namespace {

using namespace display;

struct tool_state {
  float bump_gain = -0.1f;
  int colour_amount = 0;
  std::vector<uint8_t> shade, source;
  size_t picture_pixels = 0;  // what pv.view_picture holds
  // What the shown view picture was made from: a picture made for another frame or table is made again.
  const void *made_from = nullptr;
  long made_at = -1;
  uint64_t made_with = 0;
  int made_view = -1;
  bool z_logarithmic = false;  // the Z view asked for last: logarithmic (with a modifier) or linear
  bool made_logarithmic = false;
  bool tracking = false, curve = false;
  bool tiles_shown = false;                       // F12 is held
  std::map<int, std::pair<float, float>> points;  // tracked point (x, y in image pixels) by frame
  bool line_mode = true;
  int last_paint_x = -1, last_paint_y = -1;
};
tool_state ts;

unsigned modifiers() {
  return (lp.any_shift() ? unsigned(mod_shift) : 0u) | (lp.any_control() ? unsigned(mod_control) : 0u) |
         (lp.any_alt() ? unsigned(mod_alt) : 0u);
}

void drop_repeats(int code) {
  events().drop_if([code](const event &e) { return e.code == code; });
}

size_t pixels() {
  return size_t(std::max(0, pv.display_width)) * size_t(std::max(0, pv.display_height));
}

const uint8_t *tables() {
  return pv.lookup_active ? pv.lookup.data() : nullptr;
}

float *shown_depth() {
  return lp.shown ? lp.shown->depth.get() : pv.depth.get();
}

bool has_colour() {
  return shown_colour() && !(pv.header.flags & HDR_NO_COLOUR);
}

uint8_t *picture_buffer() {
  if (!pv.view_picture || ts.picture_pixels < pixels()) {
    pv.view_picture.reset(static_cast<uint8_t *>(std::calloc(std::max<size_t>(1, pixels()), 4)));
    ts.picture_pixels = pixels();
  }
  return pv.view_picture.get();
}

bool up_to_date(int view) {
  if (view == view_z && ts.made_logarithmic != ts.z_logarithmic) return false;
  return pv.view_picture && ts.made_view == view && ts.made_from == shown_colour() &&
         ts.made_at == lp.stats.shown && ts.made_with == lk.generation + colour_generation() &&
         lp.view == view;
}

void mark_made(int view) {
  ts.made_view = view;
  ts.made_from = shown_colour();
  ts.made_at = lp.stats.shown;
  ts.made_with = lk.generation + colour_generation();
  ts.made_logarithmic = ts.z_logarithmic;
  lp.view = view;
  request_redraw();
}

// Grey picture of a view (plane, mask, luminance, Z) into `out`; false when the data is missing.
bool grey_of(int view, uint8_t *out) {
  const uint8_t *c = shown_colour();
  switch (view) {
    case view_red:
    case view_green:
    case view_blue:
      make_plane_view(out, c, pixels(), 3 - view, tables(), false);
      return true;
    case view_mask:
      make_plane_view(out, c, pixels(), 3, nullptr, lk.reverse_matte);
      return true;
    case view_z: {
      const float *d = shown_depth();
      if (!d) return false;
      std::fputs(convert_depth(d, out, pixels(), ts.z_logarithmic).c_str(), stderr);
      return true;
    }
    default:
      make_luminance_view(out, c, pixels(), tables());
      return true;
  }
}

bool check_view_data(int key) {
  if (key == 'Z') {
    if (shown_depth()) return true;
    show_message((pv.header.flags & HDR_ZBUF) ? "Z not loaded" : "No Z buffer");
    return false;
  }
  if (key == 'A' || key == 'M') {
    if (shown_colour() && (pv.header.flags & HDR_ALPHA)) return true;
    show_message("No mask");
    return false;
  }
  if (has_colour()) return true;
  show_message("No color");
  return false;
}

void show_bump(int key) {
  float gain = key == 'N' ? ts.bump_gain : -ts.bump_gain;
  int source = lp.view;
  if (source == view_bump || source == view_inverted_bump) source = lp.bump_source;
  if (source == view_colour || source < 0 || ((source >= view_blue && source <= view_red) && !has_colour()))
    source = view_luminance;
  size_t n = pixels();
  ts.source.resize(n * 4);
  if (!grey_of(source, ts.source.data())) return;
  ts.shade.resize(n);
  bool table = n >= 131072 || (pv.animation && lp.play.playing());
  compute_shade(ts.shade.data(), ts.source.data(), pv.display_width, pv.display_height, gain, table);
  compose_bump(picture_buffer(), ts.shade.data(), has_colour() ? shown_colour() : nullptr, n,
               ts.colour_amount, tables());
  lp.bump_source = source;
  lp.last_view_key = key;
  mark_made(gain > 0 ? view_inverted_bump : view_bump);
}

// A view key: makes the view picture unless that view is already shown for this frame.
void view_key(int key, bool forced) {
  if (!check_view_data(key)) return;
  if (key == 'N' || key == 'I') {
    show_bump(key);
    return;
  }
  int view = key == 'C'   ? view_colour
             : key == 'R' ? view_red
             : key == 'G' ? view_green
             : key == 'B' ? view_blue
             : key == 'L' ? view_luminance
             : key == 'Z' ? view_z
                          : view_mask;
  // Z with a modifier is the logarithmic view; a refresh after a frame change keeps the one chosen.
  if (key == 'Z' && !forced) ts.z_logarithmic = lp.any_shift() || lp.any_control() || lp.any_alt();
  if (!forced && up_to_date(view)) return;
  lp.last_view_key = key;
  if (view == view_colour) {
    if (pv.lookup_active)
      make_colour_view(picture_buffer(), shown_colour(), pixels(), tables());
    else
      pv.view_picture.reset(), ts.picture_pixels = 0;
    mark_made(view);
    return;
  }
  if (grey_of(view, picture_buffer())) mark_made(view);
}

void refresh_view() {
  view_key(lp.last_view_key, true);
}

void gain_key(bool up) {
  unsigned m = modifiers();
  float step = (m & mod_alt) ? 0.1f : (m & mod_shift) ? 0.05f : 0.005f;
  if (m & mod_control)
    ts.bump_gain = -0.1f;
  else
    ts.bump_gain += up ? -step : step;
  drop_repeats(up ? key_up : key_down);
  if (lp.last_view_key == 'N' || lp.last_view_key == 'I') refresh_view();
}

void amount_key(bool more) {
  unsigned m = modifiers();
  int step = (m & mod_alt) ? 10 : (m & mod_shift) ? 5 : 1;
  if (m & mod_control)
    ts.colour_amount = more ? 256 : 0;
  else
    ts.colour_amount = std::clamp(ts.colour_amount + (more ? step : -step), 0, 256);
  if (lp.last_view_key == 'N' || lp.last_view_key == 'I') refresh_view();
}

// The pixel of the shown picture under the pointer. The pointer's y counts from 1 at the bottom edge of the
// window (height minus the row from the top), so the bottom row of pixels is row 0.
void image_point(float &x, float &y) {
  float m = float(pv.magnification);
  x = float(lp.pointer_x - pv.margin_x) / m + pv.scroll_x;
  y = float(lp.pointer_y - 1 - pv.margin_y) / m + pv.scroll_y;
}

// "  R 4.2031 G 1.0000 B 0.5000 A 1.0000": the file's values of a float frame under the pointer (empty for
// integer frames and outside the picture).
std::string float_values_text(const uint16_t *half, int x, int y) {
  if (!half || x < 0 || y < 0 || x >= pv.display_width || y >= pv.display_height) return "";
  const uint16_t *p = half + (size_t(y) * size_t(pv.display_width) + size_t(x)) * 4;
  char buf[128];
  std::snprintf(buf, sizeof buf, "  R %.4f G %.4f B %.4f A %.4f", double(float_from_half(p[0])),
                double(float_from_half(p[1])), double(float_from_half(p[2])), double(float_from_half(p[3])));
  return buf;
}

void read_out() {
  float x, y;
  image_point(x, y);
  if (ts.curve && pv.animation) {
    int ix = int(x), iy = int(y);
    std::printf("Lum%d_%d = Linear(\n    ", ix, iy);
    for (int f = pv.start; f <= pv.end; f++) {
      double lum = 0;
      auto entry = lp.cache ? lp.cache->take(f) : nullptr;
      bool inside = entry && ix >= 0 && iy >= 0 && ix < entry->width && iy < entry->height;
      size_t at = inside ? (size_t(iy) * size_t(entry->width) + size_t(ix)) * 4 : 0;
      if (inside && entry->colour) {
        const uint8_t *p = entry->colour.get() + at;
        lum = double(77 * p[0] + 151 * p[1] + 28 * p[2]) / (255.0 * 256.0);
      } else if (inside && entry->half) {
        // Float frames give their own values, above 1 as they are.
        const uint16_t *p = entry->half.get() + at;
        lum = (77.0 * float_from_half(p[0]) + 151.0 * float_from_half(p[1]) + 28.0 * float_from_half(p[2])) /
              256.0;
      }
      std::printf("%.4f@%d%s", lum, f, f == pv.end ? ")\n" : f % 6 == 0 ? ",\n    " : ", ");
    }
    std::fflush(stdout);
    return;
  }
  // The read-out is in pixels of the image file, whatever the shrink the picture is shown at.
  float shrink = float(std::max(1, pv.current_shrink));
  std::string values = float_values_text(shown_half(), int(std::floor(x)), int(std::floor(y)));
  x *= shrink;
  y *= shrink;
  std::fprintf(stderr, "%04d: %.2f %.2f  (%.2f %.2f)%s\n", pv.current_frame, double(x), double(y), double(x),
               double(float(shown_image_height() - 1) - y), values.c_str());
  std::fflush(stdout);
  if (ts.tracking && pv.animation) {
    ts.points[pv.current_frame] = {x, y};
    request_redraw();  // the cross-hair shows at once
  }
}

void tracking_key() {
  if (!pv.animation) return;
  ts.tracking = !ts.tracking;
  std::fprintf(stderr, "%sracking mode: %s\n", lp.any_shift() ? "Auto t" : "T", ts.tracking ? "on" : "off");
  set_cursor(ts.tracking);
  request_redraw();
}

void print_tracking() {
  if (ts.points.empty()) return;
  std::fprintf(stderr, "Writing tracking data...\n");
  if (lp.any_shift()) {
    for (int axis = 0; axis < 2; axis++) {
      std::printf(axis ? "PanY = Linear(" : "PanX = Linear(");
      int index = 0;
      for (const auto &[frame, at] : ts.points) {
        if (index > 0) std::printf(index % 5 == 0 ? ", \n              " : ", ");
        std::printf("%.2f@%d", double(axis ? at.second : at.first), frame);
        index++;
      }
      std::printf(");\n");
    }
  } else {
    for (const auto &[frame, at] : ts.points)
      std::printf("%d %.2f %.2f\n", frame, double(at.first), double(at.second));
  }
  std::fflush(stdout);
}

// Outlines of the tiles of the file over the picture, while F12 is held.
// The picture's part of the window: overlays stay on it, off the margins, the status lines and the menu bar.
struct image_area {
  int x1, y1, x2, y2;  // inclusive window pixels
};
image_area shown_image_area() {
  int cw, ch;
  window_size(cw, ch);
  int m = pv.magnification;
  int w = std::min(cw - 2 * pv.margin_x, int((float(pv.display_width) - pv.scroll_x) * float(m)));
  int h = std::min(ch - 2 * pv.margin_y, int((float(pv.display_height) - pv.scroll_y) * float(m)));
  return {pv.margin_x, pv.margin_y, pv.margin_x + std::max(0, w) - 1, pv.margin_y + std::max(0, h) - 1};
}

void draw_tiles() {
  if (!pv.tiles_kept) return;
  int m = pv.magnification, s = std::max(1, pv.current_shrink);
  image_area a = shown_image_area();
  set_scissor(true, a.x1, a.y1, a.x2 - a.x1 + 1, a.y2 - a.y1 + 1);
  set_named_colour(colour_white);
  for (int i = 0; i < pv.tiles_listed && i < TILE_LIST_SIZE; i++) {
    const tile_bounds &t = pv.tiles[size_t(i)];
    int x1 = int((float(t.x1) / float(s) - pv.scroll_x) * float(m)) + pv.margin_x;
    int y1 = int((float(t.y1) / float(s) - pv.scroll_y) * float(m)) + pv.margin_y;
    int x2 = int((float(t.x2) / float(s) - pv.scroll_x + 1) * float(m)) - 1 + pv.margin_x;
    int y2 = int((float(t.y2) / float(s) - pv.scroll_y + 1) * float(m)) - 1 + pv.margin_y;
    // Outlines: the picture stays visible inside each tile.
    move_pen(x1, y1);
    draw_to(x2, y1);
    draw_to(x2, y2);
    draw_to(x1, y2);
    draw_to(x1, y1);
  }
  set_scissor(false);
}

// Painting: the selected bytes of the colour image under the pointer, along a line from the last point.
void paint() {
  uint8_t *c = const_cast<uint8_t *>(shown_colour());
  if (!c || lp.write_requested) return;
  note_painted();
  float fx, fy;
  image_point(fx, fy);
  int x = std::clamp(int(fx), 0, pv.display_width - 1), y = std::clamp(int(fy), 0, pv.display_height - 1);
  bool single = lp.view <= view_red;
  unsigned bytes;  // bits 0..3: R, G, B, A bytes
  if (single) {
    bytes = lp.view == view_mask ? 8u : 1u << (3 - lp.view);
  } else {
    unsigned ch = selected_channels(lp.plane, lp.cmy);  // bits B, G, R
    bytes = ((ch & 4) ? 1u : 0u) | ((ch & 2) ? 2u : 0u) | ((ch & 1) ? 4u : 0u);
  }
  uint8_t value = lp.any_control() ? 0 : 255;
  int x0 = lp.painting && ts.line_mode && ts.last_paint_x >= 0 ? ts.last_paint_x : x;
  int y0 = lp.painting && ts.line_mode && ts.last_paint_y >= 0 ? ts.last_paint_y : y;
  int steps = std::max(std::abs(x - x0), std::abs(y - y0));
  for (int i = 0; i <= steps; i++) {
    int px = steps ? x0 + int(float(x - x0) * float(i) / float(steps) + (x >= x0 ? 0.5f : -0.5f)) : x;
    int py = steps ? y0 + int(float(y - y0) * float(i) / float(steps) + (y >= y0 ? 0.5f : -0.5f)) : y;
    uint8_t *p = c + (size_t(py) * size_t(pv.display_width) + size_t(px)) * 4;
    for (int b = 0; b < 4; b++)
      if (bytes & (1u << b)) p[b] = value;
    if (pv.view_picture && single) {
      uint8_t *q = pv.view_picture.get() + (size_t(py) * size_t(pv.display_width) + size_t(px)) * 4;
      q[0] = q[1] = q[2] = value;
    }
  }
  // The next drawing shows the painted pixels with the picture (through the lookups as everything else).
  request_redraw();
  ts.last_paint_x = x;
  ts.last_paint_y = y;
  lp.painting = true;
}

void lookup_changed(int code) {
  drop_repeats(code);
  if (code == 'D') lp.reload_count = 0;
  refresh_view();
}

// Exposure (H down, J up by half a stop; with Ctrl back to the start value) and, with Shift, the gamma before
// the display transform (0.1 a press; with Ctrl back to 1). The picture on screen follows at once.
void exposure_key(bool up) {
  lp.stats.colour_key_us = now_us();
  unsigned m = modifiers();
  if ((m & mod_shift) && (m & mod_control))
    colour_reset_gamma();
  else if (m & mod_shift)
    colour_add_gamma(up ? 0.1f : -0.1f);
  else if (m & mod_control)
    colour_reset_exposure();
  else
    colour_add_exposure(up ? 0.5f : -0.5f);
  drop_repeats(up ? 'J' : 'H');
  refresh_view();
  request_redraw();
}

void write_key() {
  if (pv.animation && (lp.any_shift() || sv.save_animation)) {
    lp.play.real_time = false;
    lp.write_animation = true;
    lp.write_requested = true;
    scrub_to(lp.play.in);
    lp.play.direction = dir_forward;
    lp.play.paused = false;
    lp.clock.reset(now_ms());
  } else {
    lp.write_requested = true;
  }
  request_redraw();
}

bool press(int code) {
  unsigned m = modifiers();
  if (lookup_value_key(pv, code, m, lp.plane, lp.cmy)) {
    lookup_changed(code);
    return true;
  }
  switch (code) {
    case key_function(1):
    case key_function(2):
    case key_function(3):
      lp.plane = 3 - (code - key_function(1));
      lp.cmy = lp.any_shift();
      request_redraw();
      return true;
    case key_function(4):
      lp.plane = 0;
      lp.cmy = false;
      request_redraw();
      return true;
    case 'P':
      if (lp.any_shift()) {
        const uint8_t *pic = pv.view_picture ? pv.view_picture.get() : shown_colour();
        std::fputs(min_max_text(pic, pixels()).c_str(), stdout);
      } else {
        std::fputs(
            control_values_text(pv, ts.bump_gain, ts.colour_amount, pv.animation, pv.play_rate).c_str(),
            stdout);
      }
      std::fflush(stdout);
      return true;
    case 'C':
    case 'R':
    case 'G':
    case 'B':
    case 'A':
    case 'M':
    case 'L':
    case 'Z':
    case 'N':
    case 'I':
      view_key(code, false);
      return true;
    case key_up:
    case key_down:
      gain_key(code == key_up);
      return true;
    case key_divide:
    case key_multiply:
      amount_key(code == key_multiply);
      return true;
    case 'W':
      write_key();
      return true;
    case 'H':
    case 'J':
      exposure_key(code == 'J');
      return true;
    case key_function(11):
      sv.overwrite = !sv.overwrite;
      std::fprintf(stderr, "overwrite mode: %s\n", sv.overwrite ? "on" : "off");
      return true;
    case key_function(5):
      tracking_key();
      return true;
    case key_function(6):
      print_tracking();
      return true;
    case key_function(8):
      ts.curve = !ts.curve;
      std::fprintf(stderr, "Luminance curve %s\n", ts.curve ? "on" : "off");
      return true;
    case key_function(12):
      ts.tiles_shown = pv.tiles_kept;
      request_redraw();
      return true;
    case dev_middle_button:
      read_out();
      return true;
    case dev_right_button:
      paint();
      return true;
    default:
      return false;
  }
}

bool tool_keys(int code, int value) {
  if (value == 0) {
    if (code == dev_right_button) ts.last_paint_x = ts.last_paint_y = -1;
    if (code == key_function(12) && ts.tiles_shown) {
      ts.tiles_shown = false;
      request_redraw();
      return true;
    }
    return false;
  }
  if (code == 'L' && lp.any_shift()) {
    ts.line_mode = !ts.line_mode;
    return true;
  }
  return press(code);
}

void draw_crosshair() {
  auto point = ts.points.find(pv.current_frame);
  if (!ts.tracking || point == ts.points.end()) return;
  image_area a = shown_image_area();
  if (a.x2 < a.x1 || a.y2 < a.y1) return;
  // Tracked points are kept in pixels of the image file.
  float m = float(pv.magnification), shrink = float(std::max(1, pv.current_shrink));
  int y = int((point->second.second / shrink - pv.scroll_y) * m) + pv.margin_y;
  int x = int((point->second.first / shrink - pv.scroll_x) * m) + pv.margin_x;
  set_scissor(true, a.x1, a.y1, a.x2 - a.x1 + 1, a.y2 - a.y1 + 1);
  set_named_colour(colour_red);
  move_pen(a.x1, y);
  draw_to(a.x2, y);
  move_pen(x, a.y1);
  draw_to(x, a.y2);
  set_scissor(false);
}

void write_shown_picture() {
  name_inputs in;
  in.frame = pv.current_frame;
  in.animation = pv.animation;
  in.pad = pv.pad_frames;
  in.first_dir = pv.search_dirs[0];
  in.reload_name = pv.reload_name;
  in.animation_name = pv.image_name;
  std::string name = output_name(sv, in);
  const uint8_t *colour = shown_colour();
  const uint8_t *pic = pv.view_picture ? pv.view_picture.get() : colour;
  if (!pic || pixels() == 0) return;
  bool alpha = (pv.header.flags & HDR_ALPHA) && colour;
  std::vector<uint8_t> copy;
  if (alpha && pic != colour) {
    // The derived pictures carry no alpha of their own: it comes from the colour image.
    copy.assign(pic, pic + pixels() * 4);
    for (size_t i = 0; i < pixels(); i++) copy[i * 4 + 3] = colour[i * 4 + 3];
    pic = copy.data();
  }
  show_message("Writing image...");
  std::fprintf(stderr, "pixvue : writing %s ...", name.c_str());
  std::fflush(stderr);
  std::string err = write_image_file(name, sv.format_word, pic, pv.display_width, pv.display_height, alpha,
                                     lk.reverse_matte, pv.straight);
  if (err.empty()) {
    std::fprintf(stderr, "done\n");
    request_redraw();
  } else {
    std::fprintf(stderr, "\n%s\n", err.c_str());
    std::string text = "Write failed: " + err;
    show_message(text.c_str());
    lp.write_animation = false;
  }
}

}  // namespace

void apply_start_lookups() {
  if (pv.lookup_active && lp.view == view_colour && shown_colour()) view_key('C', true);
}

void draw_overlays() {
  draw_crosshair();
  if (ts.tiles_shown) draw_tiles();
}

void after_draw() {
  if (!lp.write_requested) return;
  write_shown_picture();
  if (!lp.write_animation) {
    lp.write_requested = false;
    return;
  }
  if (pv.current_frame + lp.play.step > lp.play.out) {
    lp.write_requested = lp.write_animation = false;
    lp.play.direction = dir_stopped;
  }
}

void install_tools() {
  build_lookup_tables(pv, lk.cineon_from);
  set_key_hook(tool_keys);
  install_menus();
}
