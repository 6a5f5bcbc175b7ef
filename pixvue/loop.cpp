// The viewing loop: window set-up and margins, one pass of drawing (picture, label and status lines),
// pacing against the frame clock, reading events, and the loop's start and end.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "colour_view.h"
#include "display/display.h"
#include "lookup.h"
#include "loop_layout.h"
#include "loop_state.h"
#include "status.h"
#include "view_keys.h"
#include "viewer_state.h"

loop_state lp;

namespace {

// The bytes on screen of the frame shown, through the display transform: made again for another frame or
// another transform.
struct display_picture {
  std::vector<uint8_t> bytes;
  const void *source = nullptr;
  long made_at = -1;
  uint64_t made_with = 0;
};
display_picture shown_display;

// The frame painted on (the bytes on screen changed by hand), which the shader route would not show.
struct painted_frame {
  const void *source = nullptr;
  long at = -1;
} painted;

// Whether the frame shown holds float values (the read-out and the status line say so).
bool shown_is_float() {
  return lp.shown ? bool(lp.shown->half) : bool(pv.half);
}

// The default transform on integer frames needs no word on a single picture; anything else is told.
bool colour_status_wanted() {
  return pv.animation || shown_is_float() || !colour_bytes_unchanged();
}

constexpr uint32_t background = display::pack_colour(32, 32, 32);
constexpr uint32_t label_red = display::pack_colour(255, 0, 0);

int screen_w() {
  return display::screen_property(1);
}
int screen_h() {
  return display::screen_property(2);
}

layout_mode current_layout() {
  if (pv.demo) return layout_demo;
  return pv.animation ? layout_animation : layout_single;
}

// The title tells the frame on screen, its size and the zoom it is shown at now.
std::string current_title() {
  bool frame = lp.shown && !lp.shown->name.empty();
  const std::string &name = frame ? lp.shown->name : pv.image_name;
  int w = lp.shown && lp.shown->image_width > 0 ? lp.shown->image_width : int(pv.header.width);
  int h = shown_image_height();
  return window_title(name, title_suffix(w, h, pv.magnification, pv.current_shrink), pv.form_count,
                      pv.animation ? 0 : lp.reload_count);
}

void show_title() {
  std::string t = current_title();
  if (t == lp.title) return;
  lp.title = t;
  display::set_title(t);
}

void open_or_place_window() {
  int m = pv.magnification;
  int w = pv.window_image_width, h = pv.window_image_height;
  // The client area is exactly the image and its margins wide and high.
  display::set_preferred_position(pv.window_origin_x - pv.margin_x, pv.window_origin_x + m * w + pv.margin_x,
                                  pv.window_origin_y - pv.margin_y, pv.window_origin_y + m * h + pv.margin_y);
  if (display::window_exists() && !pv.fresh_setup) {
    display::apply_placement();
    return;
  }
  if (pv.border_off) display::border_off();
  // Sequence mode needs its ticks from the window it opens, so the rate is set first.
  if (pv.sequence_mode) display::set_timer_rate(10);
  lp.title = current_title();
  if (display::open_window(lp.title) <= 0) {
    std::fprintf(stderr, "pixvue: cannot open a window\n");
    std::exit(1);
  }
  display::lock_size();
  if (display::screen_property(3) == 24)
    display::set_double_buffer();
  else
    display::set_single_buffer();
  display::setup_gl();
  pv.fresh_setup = false;
  lp.clear_requested = true;
}

void draw_text_line(const std::string &text, int y, bool band, int band_y) {
  int cw, ch;
  display::window_size(cw, ch);
  if (band) {
    display::set_colour(background);
    display::filled_rectangle(0, band_y, cw, band_y + 16);
  }
  display::set_colour(label_red);
  // Centred; a line wider than the window starts at its left edge, so that its beginning (the time code
  // and the frame) stays in view.
  display::move_raster(std::max(2, (cw - display::text_width(text)) / 2), y);
  display::draw_text(text);
}

// The visible part of a float frame through the GPU route, lookups included; false: the CPU route draws.
bool draw_half_on_gpu(const uint16_t *half, int sx, int sy, int w, int h) {
  display::half_picture p;
  p.pixels = half;
  p.identity = half;
  p.serial = lp.stats.shown;
  p.width = pv.display_width;
  p.height = pv.display_height;
  p.x = sx;
  p.y = sy;
  p.w = w;
  p.h = h;
  p.left = pv.margin_x;
  p.bottom = pv.margin_y;
  p.zoom = pv.magnification;
  p.lookup = pv.lookup_active ? pv.lookup.data() : nullptr;
  p.lookup_key = lk.generation;
  return colour_draw_on_gpu(p);
}

void draw_pass() {
  int cw, ch;
  display::window_size(cw, ch);
  int m = pv.magnification;
  if (cw > 0 && ch > 0 && (cw != lp.projected_width || ch != lp.projected_height)) {
    // Resized from outside: drawing maps to the window's pixels again, the status lines stay inside.
    lp.projected_width = cw;
    lp.projected_height = ch;
    display::set_projection(cw, ch);
    lp.clear_requested = true;
  }
  place_frame_in_window();
  show_title();
  if (pv.display_width != lp.drawn_width || pv.display_height != lp.drawn_height) {
    lp.drawn_width = pv.display_width;
    lp.drawn_height = pv.display_height;
    lp.clear_requested = true;
  }
  display::set_scissor(false);
  if ((display::double_buffered() || lp.clear_requested) && (pv.margin_x || pv.margin_y)) {
    display::set_colour(background);
    display::clear();
  }
  lp.clear_requested = false;
  display::set_pixel_zoom(m);
  const uint16_t *half = shown_half();
  // The colour view of a float frame is the shader's job, unless it was painted on.
  bool on_gpu = half && lp.view == view_colour && !(painted.source == half && painted.at == lp.stats.shown);
  const uint8_t *picture = on_gpu ? nullptr : pv.view_picture ? pv.view_picture.get() : shown_colour();
  if ((on_gpu || picture) && pv.display_width > 0 && pv.display_height > 0) {
    int vis_w = cw - 2 * pv.margin_x, vis_h = ch - 2 * pv.margin_y;
    pv.scroll_x = clamp_scroll(pv.scroll_x, pv.display_width, vis_w, m);
    pv.scroll_y = clamp_scroll(pv.scroll_y, pv.display_height, vis_h, m);
    int sx = int(pv.scroll_x), sy = int(pv.scroll_y);
    int w = std::min((vis_w + m - 1) / m, pv.display_width - sx);
    int h = std::min((vis_h + m - 1) / m, pv.display_height - sy);
    if (w > 0 && h > 0) {
      display::set_scissor(true, pv.margin_x, pv.margin_y, vis_w, vis_h);
      if (on_gpu && !draw_half_on_gpu(half, sx, sy, w, h)) {
        on_gpu = false;
        picture = pv.view_picture ? pv.view_picture.get() : shown_colour();
      }
      if (!on_gpu) {
        display::set_row_length(1, pv.display_width);
        display::write_pixels(pv.margin_x, pv.margin_y, pv.margin_x + w - 1, pv.margin_y + h - 1,
                              picture + (size_t(sy) * pv.display_width + sx) * 4);
      }
      display::set_scissor(false);
    }
  }
  display::set_pixel_zoom(1);
  std::string label = label_text(lp.view, lp.bump_source, lp.plane, lp.cmy);
  if (!pv.animation && colour_status_wanted())
    label = label.empty() ? colour_status_text() : label + " - " + colour_status_text();
  if (!label.empty()) {
    if (pv.animation)
      draw_text_line(label, 6, pv.margin_y != 0, 0);
    else
      draw_text_line(label, ch - 14, pv.margin_y != 0, ch - 16);
  }
  if (pv.animation) {
    status_fields f;
    f.frame = pv.current_frame;
    f.rate = pv.play_rate;
    f.real_time = lp.play.real_time;
    f.direction = lp.play.direction;
    f.swing = lp.play.swing;
    f.from_cache = lp.from_cache;
    f.in = lp.play.in;
    f.out = lp.play.out;
    f.start = pv.start;
    f.end = pv.end;
    draw_text_line(status_line(f) + " - " + colour_status_text(), ch - 14, pv.margin_y != 0, ch - 16);
  }
  draw_overlays();
  // The load failure of the frame on screen stays in the message bar, drawn with the picture.
  if (lp.message.empty() && !pv.bar_message.empty() && pv.bar_message_frame == pv.current_frame)
    lp.message = pv.bar_message;
  if (!lp.message.empty()) {
    // The message bar lies over the picture until the next drawing, across the whole window; a long
    // message takes as many lines as it needs.
    std::vector<std::string> lines =
        wrap_text(lp.message, cw - 12, [](const std::string &t) { return display::text_width(t); });
    constexpr int line_height = 14;
    int bottom = std::max(0, std::min(pv.margin_y, ch - 20 - line_height * int(lines.size() - 1)));
    display::set_named_colour(display::colour_black);
    display::filled_rectangle(0, bottom, cw, bottom + 20 + line_height * int(lines.size() - 1));
    display::set_named_colour(display::colour_white);
    for (size_t i = 0; i < lines.size(); i++) {
      display::move_raster(6, bottom + 6 + line_height * int(lines.size() - 1 - i));
      display::draw_text(lines[i]);
    }
    lp.message.clear();
  }
  if (display::double_buffered())
    display::swap();
  else
    display::flush();
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void print_stats() {
  double secs = (lp.stats.last_tick - lp.stats.first_tick) / 1000.0;
  double cpu = cpu_seconds() - lp.stats.cpu_at_start;
  long decoded = lp.ahead ? lp.ahead->decoded() : 0;
  std::fprintf(stderr,
               "pixvue stats: %ld frames shown in %.3f s, %.1f fps, %ld dropped (%ld held by the cache), %ld "
               "from cache, "
               "%ld from file, "
               "%ld decoded ahead, %dx%d drawn at %d:%d in %.1f ms, %.2f s processor time\n",
               lp.stats.changes, secs, secs > 0 ? double(lp.stats.changes - 1) / secs : 0.0, lp.stats.dropped,
               lp.stats.dropped_cached, lp.stats.from_cache, lp.stats.from_file, decoded, pv.display_width,
               pv.display_height, pv.magnification, pv.current_shrink,
               lp.stats.draws ? lp.stats.draw_us / 1000.0 / double(lp.stats.draws) : 0.0, cpu);
  if (!lp.stats.colour_key_ms.empty()) {
    std::string keys = "pixvue exposure and gamma keys on screen in (ms):";
    for (double ms : lp.stats.colour_key_ms) keys += " " + std::to_string(int(ms + 0.5));
    std::fprintf(stderr, "%s\n", keys.c_str());
  }
  // The frames in the order they went on screen, each with its time after the first change.
  std::string line = "pixvue frames shown:";
  for (const auto &[frame, ms] : lp.stats.trace)
    line += " " + std::to_string(frame) + "@" + std::to_string(ms);
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Statistics time the play from the first changed frame on screen, not from the window's opening.
void note_frame_drawn() {
  if (!lp.stats.change_pending) return;
  lp.stats.change_pending = false;
  int64_t now = now_ms();
  if (lp.stats.first_tick == 0) lp.stats.first_tick = now;
  lp.stats.last_tick = now;
  if (lp.stats_wanted && lp.stats.trace.size() < 2000)
    lp.stats.trace.emplace_back(pv.current_frame, now - lp.stats.first_tick);
}

// Playback waits for its clock; an event that arrives meanwhile is handled first, without drawing.
bool pace() {
  if (!pv.animation || !lp.play.playing()) return false;
  for (;;) {
    int64_t ahead = lp.clock.ms_ahead(now_ms(), pv.play_rate);
    if (ahead <= 1) return false;
    if (display::test_event()) return true;
    usleep(1000);
  }
}

bool sequence_time_up() {
  return pv.sequence_mode && now_ms() - lp.sequence_start > lp.sequence_delay;
}

void loop_end() {
  if (lp.stats_wanted) print_stats();
  end_frame_cache();
  lp.shown.reset();
  pv.view_picture.reset();
  display::set_loop_running(false);
  pv.loop_running = false;
}

}  // namespace

void window_setup() {
  bool has_colour = pv.colour || pv.half || lp.shown;
  if (!has_colour && !pv.depth && pv.display_width > 0 && pv.display_height > 0) {
    pv.colour.reset(static_cast<uint8_t *>(std::calloc(size_t(pv.display_width) * pv.display_height, 4)));
    pv.colour_capacity = pv.colour ? size_t(pv.display_width) * pv.display_height : 0;
    // An image with neither colour nor depth shows black, opaque.
    for (size_t i = 3; pv.colour && i < size_t(pv.display_width) * pv.display_height * 4; i += 4)
      pv.colour[i] = 255;
  }
  if (!pv.reload_mode) lp.view = (pv.header.flags & HDR_NO_COLOUR) ? view_mask : view_colour;
  bool title_only = (pv.reload_mode || (pv.sequence_mode && pv.sequence_images > 1)) && !pv.fresh_setup;
  if (title_only && display::window_exists()) {
    show_title();
    return;
  }
  if (pv.window_image_width <= 0 || pv.window_image_height <= 0) {
    pv.window_image_width = pv.display_width;
    pv.window_image_height = pv.display_height;
  }
  margins mg = window_margins(current_layout(), pv.magnification, pv.window_image_width,
                              pv.window_image_height, pv.border_off, screen_w(), screen_h());
  int m = pv.magnification;
  pv.margin_x = lp.base_margin_x = mg.x;
  pv.margin_y = lp.base_margin_y = mg.y;
  lp.area_width = m * pv.window_image_width;
  lp.area_height = m * pv.window_image_height;
  open_or_place_window();
  lp.projected_width = m * pv.window_image_width + 2 * pv.margin_x;
  lp.projected_height = m * pv.window_image_height + 2 * pv.margin_y;
  display::set_projection(lp.projected_width, lp.projected_height);
  show_title();
  lp.drawn_width = pv.display_width;
  lp.drawn_height = pv.display_height;
  lp.clear_requested = true;
}

void place_frame_in_window() {
  if (lp.area_width <= 0 || lp.area_height <= 0) return;
  int m = pv.magnification;
  // The image area is what the window's margins leave of its client area now: a window that a window
  // manager made larger or smaller keeps the picture centred in it.
  int cw = 0, ch = 0;
  display::window_size(cw, ch);
  if (cw <= 0 || ch <= 0) {
    cw = lp.area_width + 2 * lp.base_margin_x;
    ch = lp.area_height + 2 * lp.base_margin_y;
  }
  // A picture that fits is centred; one larger than the area keeps the margins and is cut at the far side
  // (scrolling shows the rest); a window too small even for its margins gives them up for the picture.
  auto margin = [](int client, int base, int picture) {
    if (client - 2 * base >= picture) return (client - picture) / 2;
    if (client - 2 * base > 0) return base;
    return std::max(0, (client - picture) / 2);
  };
  pv.margin_x = margin(cw, lp.base_margin_x, m * pv.display_width);
  pv.margin_y = margin(ch, lp.base_margin_y, m * pv.display_height);
}

int shown_image_height() {
  return lp.shown && lp.shown->image_height > 0 ? lp.shown->image_height : int(pv.header.height);
}

const uint8_t *shown_colour() {
  const uint8_t *bytes = lp.shown ? lp.shown->colour.get() : pv.colour.get();
  const uint16_t *half = lp.shown ? lp.shown->half.get() : pv.half.get();
  if (!half && (!bytes || colour_bytes_unchanged())) return bytes;
  const void *source = half ? static_cast<const void *>(half) : bytes;
  size_t n = size_t(pv.display_width) * size_t(pv.display_height);
  display_picture &d = shown_display;
  if (d.source != source || d.made_at != lp.stats.shown || d.made_with != colour_generation() ||
      d.bytes.size() != n * 4) {
    d.bytes.resize(n * 4);
    if (half)
      colour_to_display(d.bytes.data(), half, n);
    else
      colour_to_display(d.bytes.data(), bytes, n);
    d.source = source;
    d.made_at = lp.stats.shown;
    d.made_with = colour_generation();
  }
  return d.bytes.data();
}

void note_painted() {
  painted.source = shown_half();
  painted.at = lp.stats.shown;
}

const uint16_t *shown_half() {
  return lp.shown ? lp.shown->half.get() : pv.half.get();
}

void request_redraw() {
  lp.redraw = true;
}

void show_message(const char *text) {
  // Drawn with the picture at once (a slow load or write may follow), never over a stale front buffer.
  lp.message = text;
  if (display::window_exists() && lp.area_width > 0) draw_pass();
  lp.message.clear();
}

bool display_available() {
  const char *d = std::getenv("DISPLAY");
  return d && *d;
}

void screen_size(int &width, int &height) {
  width = display::screen_property(1);
  height = display::screen_property(2);
  if (width <= 0 || height <= 0) width = height = 32768;
}

void message_box(const char *title, const char *text) {
  if (display::available())
    display::message_box(title, text);
  else
    std::fprintf(stderr, "%s\n", text);
}

int run_empty_window() {
  if (!display::available()) return 1;
  if (display::open_window("PixVue") <= 0) return 1;
  display::setup_gl();
  display::message_loop();
  return 0;
}

int run_viewing_loop() {
  shown_display.source = nullptr;
  pv.loop_running = true;
  display::set_loop_running(true);
  lp.start_magnification = pv.magnification;
  lp.reload_count = pv.file_is_new ? 0 : lp.reload_count;
  lp.play = play_state{};
  lp.play.start = pv.start;
  lp.play.end = pv.end;
  lp.play.step = pv.step;
  lp.play.in = pv.start;
  lp.play.out = pv.end;
  lp.from_cache = false;
  lp.view = view_colour;
  lp.last_view_key = 'C';
  lp.stats = loop_stats{};
  const char *stats = std::getenv("PIXVUE_STATS");
  lp.stats_wanted = stats != nullptr;
  lp.frames_to_show = stats ? std::atoi(stats) : 0;
  window_setup();
  start_frame_cache();
  lp.clock.reset(now_ms());
  lp.stats.cpu_at_start = cpu_seconds();
  lp.stats.shown = 1;
  apply_start_lookups();
  if (pv.sequence_mode) {
    lp.sequence_start = now_ms();
    lp.sequence_delay = int64_t(pv.sequence_delay) * 1000;
  }
  lp.redraw = true;
  for (;;) {
    bool event_waiting = pace();
    display::event e;
    if (!event_waiting) {
      if (lp.redraw) {
        // What runs after the drawing (writing a picture) may ask for the next one.
        lp.redraw = false;
        int64_t t0 = now_us();
        draw_pass();
        if (lp.stats.colour_key_us) {
          lp.stats.colour_key_ms.push_back(double(now_us() - lp.stats.colour_key_us) / 1000.0);
          lp.stats.colour_key_us = 0;
        }
        after_draw();
        note_frame_drawn();
        lp.stats.draw_us += now_us() - t0;
        lp.stats.draws++;
        if (lp.frames_to_show > 0 && lp.stats.shown >= lp.frames_to_show) break;
      }
      if (pv.animation && lp.play.playing() && !display::test_event()) {
        // Playback makes up the arrow key of its direction when nothing else is waiting.
        step_arrow(lp.play.direction == dir_backward, false);
        continue;
      }
    }
    e = display::read_event();
    if (e.code == display::dev_quit) break;
    dispatch_event(e.code, e.value);
    if (sequence_time_up()) {
      // The buffers stay for the next image of the sequence.
      display::set_loop_running(false);
      pv.loop_running = false;
      end_frame_cache();
      return 0;
    }
  }
  loop_end();
  return 0;
}
