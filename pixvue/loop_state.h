// State of the viewing loop shared by the loop, its key handlers and the tools reached from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "decode_ahead.h"
#include "frame_cache.h"
#include "playback.h"

enum view_kind : int {
  view_mask = 0,
  view_blue = 1,
  view_green = 2,
  view_red = 3,
  view_colour = 4,
  view_z = 5,
  view_luminance = 6,
  view_inverted_bump = 7,
  view_bump = 8,
};

// Counters of a run for PIXVUE_STATS.
struct loop_stats {
  long shown = 0;               // frames on screen: the first one, then one per frame change
  long changes = 0;             // frame changes since the play began; times run from the first one on screen
  bool change_pending = false;  // a changed frame waits for its drawing
  std::vector<std::pair<int, int64_t>> trace;  // frame and ms after the first change, for the first frames
  long dropped = 0;                            // frames skipped in real-time mode
  long dropped_cached = 0;                     // of them, frames the cache held (a slow drawing, not a load)
  long from_cache = 0;                         // frames taken from the frame cache
  long from_file = 0;                          // frames read from their files on the main thread
  int64_t first_tick = 0, last_tick = 0;
  int64_t draw_us = 0;  // time spent drawing and swapping
  long draws = 0;
  double cpu_at_start = 0;    // processor seconds of the process when playback started
  int64_t colour_key_us = 0;  // an exposure or gamma key was handled then; its picture is not shown yet
  std::vector<double> colour_key_ms;  // from such a key to its picture on screen
};

struct loop_state {
  play_state play;
  frame_clock clock;
  int start_magnification = 1;  // the file's magnification: zooming down stops there
  int view = view_colour;
  int last_view_key = 'C';
  int bump_source = -1;
  int plane = 0;  // bitplane selection of the lookup keys
  bool cmy = false;
  bool write_requested = false, write_animation = false;
  bool scrubbing = false, panning = false, painting = false;
  int reload_count = 0;
  bool from_cache = false;  // the frame shown came from the frame cache
  bool cache_mark = false;  // one-shot: the next U takes the frame from the cache
  bool clear_requested = true;
  std::string message;  // text of the message bar for the next drawing
  bool redraw = true;
  int drawn_width = 0, drawn_height = 0;          // display size drawn last
  int projected_width = 0, projected_height = 0;  // the window size drawing is mapped to
  std::string title;                              // the title the window shows
  // The window as set up: margins and the image area (window pixels) between them. A frame of another
  // size is centred in that area.
  int base_margin_x = 0, base_margin_y = 0, area_width = 0, area_height = 0;
  bool shift[2] = {}, control[2] = {}, alt[2] = {};
  int pointer_x = 0, pointer_y = 0;
  int press_x = 0, press_y = 0, press_frame = 1, press_direction = 0;
  int64_t sequence_start = 0, sequence_delay = 0;
  int frames_to_show = 0;  // PIXVUE_STATS=N ends the loop after N frame changes
  bool stats_wanted = false;
  loop_stats stats;

  std::unique_ptr<frame_cache> cache;
  std::unique_ptr<decode_ahead> ahead;
  std::shared_ptr<const cached_frame> shown;  // the frame on screen when the cache holds the frames

  bool any_shift() const { return shift[0] || shift[1]; }
  bool any_control() const { return control[0] || control[1]; }
  bool any_alt() const { return alt[0] || alt[1]; }
};

extern loop_state lp;

// Window set-up for the image in the display buffers (also at each frame change).
void window_setup();
// Margins of the frame on screen: centred in the window's image area at its own size.
void place_frame_in_window();
// Rows of the image file of the frame on screen (before shrinking).
int shown_image_height();
// The colour picture on screen as RGBA bytes: the frame through the display transform (the frame's own
// bytes when the transform leaves them unchanged).
const uint8_t *shown_colour();
// Told when the bytes of shown_colour() were painted on: that frame is then drawn from them.
void note_painted();
// The float values of the frame on screen (R, G, B, A halves), or null for an integer frame.
const uint16_t *shown_half();
// Shows a message in the bar at the bottom of the image with the picture, until the next drawing.
void show_message(const char *text);
// Requests a redraw of the whole window.
void request_redraw();

// Frame changes: step with an arrow key (made up by playback when `real` is false) or reload with U.
void step_arrow(bool backward, bool real);
void reload_key();
// Loads frame pv.current_frame: from the cache when allowed and there, else from its file.
// Returns whether a frame with a header is now shown; sets lp.from_cache.
enum frame_load_result { frame_loaded, frame_failed, frame_gone };
frame_load_result load_current_frame(bool allow_cache, bool show_reload_message);
// The frames wanted next for decoding ahead.
void update_decode_ahead();
// Shows another frame while scrubbing (from the cache when there, without the reload message).
void scrub_to(int frame);
// Starts the decoding threads of an animation when the cache is on.
void start_decode_ahead();
// Makes the frame cache and decoding ahead for an animation; frees them at the loop end.
void start_frame_cache();
void end_frame_cache();

// The thread's display buffers as a frame for the cache; the loader makes new ones for the next frame.
std::shared_ptr<cached_frame> take_loaded_buffers();
// Lets go of the thread's display buffers (colour, depth, halves).
void drop_loaded_buffers();
// Reads frame pv.current_frame from the file `name` as a reload of the picture: the loader's status code.
int reload_frame(const std::string &name);
// Left/right shift, control and alt states from their key events (codes 160..165).
void set_modifier_state(int code, int value);
// Key dispatch of one event (press or release).
void dispatch_event(int code, int value);
// Hook for keys handled by modules outside the loop (lookups, views, tools, writing): return true when
// the key was handled.
using key_hook = bool (*)(int code, int value);
void set_key_hook(key_hook hook);
