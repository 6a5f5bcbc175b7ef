// Fuzz target: the viewer's container reader over a memory buffer into the display buffers, with the
// analysis printed and not, with tiles decoded and only listed.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "loader.h"
#include "reader_input.h"
#include "viewer_state.h"

namespace {

int image_shown() { return 0; }

void read_once(const uint8_t *data, size_t size, bool display, bool verbose, int shrink) {
  pv.display_enabled = display;
  pv.verbose = verbose;
  pv.print_tile_bounds = verbose;
  pv.wait = false;
  pv.reload_mode = false;
  pv.sequence_mode = false;
  pv.shrink = shrink;
  pv.magnification = 1;
  memory_input input(data, size);
  load_from_input(input, "fuzz", false);
  pv.colour.reset();
  pv.depth.reset();
  pv.colour_capacity = pv.depth_capacity = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = [] {
    std::freopen("/dev/null", "w", stdout);
    set_image_ready_handler(image_shown);
    pv.screen_width = 1280;
    pv.screen_height = 1024;
    return true;
  }();
  (void)ready;
  read_once(data, size, true, false, 1);
  read_once(data, size, true, false, 3);
  read_once(data, size, false, true, 1);
  return 0;
}
