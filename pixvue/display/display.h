// The viewer's window and input layer: one window per thread, the event queue, input polling and drawing
// (pixel rectangles with zoom, rectangles, lines, bitmap text, front/back buffers, saved picture).
//
// Everything above this layer draws and reads input through these operations only. Coordinates are window
// pixels with (0, 0) at the lower-left corner of the client area.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "display/device_codes.h"
#include "display/event_queue.h"

class wxMenuBar;

namespace display {

// Whether a window can be opened at all (a display is there and the toolkit starts). Starts the toolkit on
// first use; console modes never call it.
bool available();

// Placement of the next window (or of the open one, with apply_placement).
void set_preferred_position(int x1, int x2, int y1, int y2);
void border_off();
void lock_size();
void apply_placement();
void set_timer_rate(int rate);

// Opens the thread's window (or re-sizes and re-titles it); returns a positive window number, 0 on failure.
int open_window(const std::string &title);
void set_title(const std::string &title);
bool window_exists();
// Closes the window as the close box does: the quit event follows.
void destroy_window();

void setup_gl();
void close_gl();

// Events. read_event waits; test_event returns the next code without taking it, or 0.
event read_event();
int test_event();
void queue_event(int code, int value);
void reset_queue();
void message_loop();

// Input state: keys and buttons by device code (1 while down), 257/258 the pointer in screen coordinates
// with y counted from the bottom of the screen.
int poll_device(int code);
void poll_devices(int n, const int *codes, int *values);

// 1: screen width, 2: screen height, 3 and 4: colour bits (24); other: 0.
int screen_property(int which);
void window_size(int &width, int &height);
// Lower-left corner of the client area in screen coordinates, y counted from the bottom of the screen.
void window_origin(int &x, int &y);

// Packed colour: red in bits 0..7, green 8..15, blue 16..23, alpha 24..31.
constexpr uint32_t pack_colour(int r, int g, int b, int a = 255) {
  return uint32_t(r & 255) | uint32_t(g & 255) << 8 | uint32_t(b & 255) << 16 | uint32_t(a & 255) << 24;
}
enum named_colour { colour_red = 1, colour_black = 2, colour_white = 3 };
void set_colour(uint32_t packed);
void set_named_colour(int which);
void clear();

void front_buffer_mode(bool on);
void set_double_buffer();
void set_single_buffer();
bool double_buffered();
void select_draw_buffer(bool front_only);
void swap();
void flush();

// Pixel rectangles: rows of `row length` pixels (0: the rectangle's own width), RGBA bytes, lower-left
// corner at (x1, y1), drawn with the pixel zoom.
void set_row_length(int which, int n);
void write_pixels(int x1, int y1, int x2, int y2, const uint8_t *pixels);
void move_raster(int x, int y);
void set_pixel_zoom(int zoom);
void filled_rectangle(int x1, int y1, int x2, int y2);
void move_pen(int x, int y);
void draw_to(int x, int y);

// Drawing set-up the viewer needs beyond the primitives: a 2-D mapping of window pixels, scissoring and
// dithering.
void set_projection(int width, int height);
void set_scissor(bool on, int x = 0, int y = 0, int width = 0, int height = 0);
void set_dither(bool on);

void load_font();
int text_width(const std::string &text);
void draw_text(const std::string &text);

void save_picture();
void restore_picture();
// Reads the colour buffer being drawn (front or back) as RGBA rows from the bottom; for checks and tools.
void read_pixels(int x, int y, int width, int height, uint8_t *out);

void set_cursor(bool cross);
// Message box with the system's text for the last error.
void error_box(const std::string &title);
// Message box with a text of the caller's (owned by the window when there is one).
void message_box(const std::string &title, const std::string &text);

// Told by the viewing loop while it runs: a repaint then asks it for a redraw instead of clearing.
void set_loop_running(bool running);

// The menu bar and its command handler, given by the menu module; the window shows the bar when set.
struct menu_hooks {
  std::function<wxMenuBar *()> make_bar;
  std::function<void(int)> command;
};
void set_menu_hooks(menu_hooks hooks);
// The toolkit's item id for a menu command number (40001...), and back; the bar is built with the ids
// and the command handler receives the numbers.
int menu_item_id(int command);
int menu_command(int item_id);

}  // namespace display
