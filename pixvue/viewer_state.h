// Process-wide state of the viewer: command-line settings, display buffers and what loading shares with the
// loop.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Buffers from calloc: large pictures get zero pages from the system without a fill pass.
struct free_deleter {
  void operator()(void *p) const { std::free(p); }
};
using image_bytes = std::unique_ptr<uint8_t[], free_deleter>;
using depth_floats = std::unique_ptr<float[], free_deleter>;
using half_pixels = std::unique_ptr<uint16_t[], free_deleter>;

// Image header as the viewer reads it (the first 24 bytes of TBHD).
enum header_flag : uint32_t {
  HDR_COLOUR = 0x1,
  HDR_ALPHA = 0x2,
  HDR_ZBUF = 0x4,
  HDR_ABUF = 0x8,
  HDR_NO_COLOUR = 0x10,
  HDR_COLOUR_MAP = 0x1000,
  HDR_12BIT = 0x2000,
  HDR_MAP = 0x20000,
};
struct image_header {
  uint32_t width = 0, height = 0;
  uint16_t pair_p = 0, pair_q = 0;
  uint32_t flags = 0;
  uint16_t bytes_minus_one = 0;
  uint16_t tile_count = 0;
  uint32_t compression = 0;
};

struct tile_bounds {
  uint16_t x1, y1, x2, y2;
};
constexpr int TILE_LIST_SIZE = 8192;

struct viewer_state {
  // Settings of the command line.
  int magnification = 1;  // 1..8
  int shrink = 1;         // >= 1, as given by -s
  int play_rate = 25;
  int reset_rate = 25;  // what Ctrl with keypad minus restores
  bool rate_given = false;  // -r was on the command line (a movie's own rate does not replace it)
  int start = 1, end = 1, step = 1, current_frame = 1;
  bool animation = false;
  bool single_file = false;  // -N: one file holds one image form per frame
  bool movie = false;  // the frames are a movie's: one behind the decoder is decoded again from a key frame
  bool display_enabled = true;
  bool load_z = true;
  bool force_z = false;
  bool verbose = false;
  bool wait = false;  // -w: wait for files still being written
  bool print_tile_bounds = false;
  bool entropy = false;
  bool skip_missing = false;  // -f
  bool pad_frames = false;    // -p
  bool full_resolution = false;
  bool border_off = false;
  bool demo = false;
  bool sequence_mode = false;
  int sequence_delay = 0;  // seconds
  bool test_mode = false;
  unsigned nesting_limit = UINT_MAX;  // groups at this depth or deeper are skipped
  float memory_factor = 0.9f;         // > 0 keeps decoded frames in the frame cache
  float initial_gamma = 1.0f;
  bool cineon_to = false;  // -K
  bool lookup_active = false;
  std::string graphics_root, project;
  std::array<std::string, 6> search_dirs;  // tried in order; a hit moves to the front

  // Lookups: table 0 identity (alpha), tables 1..3 for B, G, R; control values in B, G, R order.
  std::array<uint8_t, 1024> lookup{};
  float luminance[3] = {1, 1, 1}, gamma[3] = {1, 1, 1}, saturation[3] = {1, 1, 1}, offset[3] = {0, 0, 0};
  bool negate[3] = {false, false, false};

  // Display buffers: colour pixels R, G, B, A bytes, row 0 at the bottom; depth one float per pixel.
  image_bytes colour;
  depth_floats depth;
  half_pixels half;  // float frames: R, G, B, A halves as the file holds them (colour stays empty)
  // What the last float file said of its colour (a colour space's name, chromaticities), or nothing.
  std::string file_colour_space;
  std::vector<float> file_chromaticities;
  size_t colour_capacity = 0, depth_capacity = 0;  // pixels the two buffers hold
  image_bytes view_picture;                   // derived picture of the current view (plane, luminance, bump)
  int display_width = 0, display_height = 0;  // image size divided by the shrink in force
  int current_shrink = 1;
  int largest_width = 0, largest_height = 0;  // decides whether buffers must grow
  image_header header;
  bool header_seen = false;
  bool straight = false;  // the image records straight colour (not multiplied by alpha); saves keep that
  std::array<tile_bounds, TILE_LIST_SIZE> tiles{};
  int tiles_listed = 0;
  bool tiles_kept = false;  // the header announced at most 8192 tiles

  std::string image_name;    // title: NAME text on standard input, else the base name
  std::string title_suffix;  // " - %dx%d - %d:%d"
  std::string reload_name;   // pattern last opened from a file or pipe: command; empty for standard input
  std::string name_text;     // text of the last NAME chunk of the form being read
  int padding_width = 0;     // digits of frame numbers, 0 when unknown
  int form_count = 0;        // image forms seen in this file
  int frame_to_select = 1;   // the image form wanted (reload and single-file modes)
  bool reload_mode = false;  // set by the loop while it reloads frames
  bool fresh_setup = true;   // window size, title and GL context are made again for the next image
  bool file_is_new = true;
  int sequence_images = 0;  // images shown so far in sequence mode

  // Loop state that loading touches (margins, scrolling, placement).
  int margin_x = 0, margin_y = 0;
  float scroll_x = 0, scroll_y = 0;
  int window_image_width = 0, window_image_height = 0;  // smaller than the display size with -F
  int window_origin_x = 0, window_origin_y = 0;
  bool loop_running = false;
  int screen_width = 0, screen_height = 0;  // asked of the window side when first needed

  // Load failures: the main thread tells each once per frame, and the message bar shows the failure of the
  // current frame; a run with any failure ends with a non-zero status.
  bool reports_failures = false;  // set on the main thread; decoding threads leave telling to it
  std::string bar_message;
  int bar_message_frame = 0;
  std::set<int> reported_frames;  // frames of the current file whose failure was told
  int failed_loads = 0;           // frames that failed after their file was first shown

  // Entropy analyser: byte values of the coded colour data of the current image.
  uint64_t entropy_counts[256] = {};
  uint64_t entropy_total = 0;
};

// One per thread: the main thread's is the viewer's; a decoding thread loads frames on a private one.
extern thread_local viewer_state pv;

// Entry points of the window side that loading and start-up call.
bool display_available();                   // a display can be opened (never initialises a toolkit)
void screen_size(int &width, int &height);  // pixels of the screen the window goes on
int run_viewing_loop();                     // shows the loaded image until the user leaves it
int run_empty_window();                     // no file given: the window with its File menu
void message_box(const char *title, const char *text);  // refusals of -C, -R, -D
