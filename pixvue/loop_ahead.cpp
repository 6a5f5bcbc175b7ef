// The decoding threads of the viewing loop: each worker reads a frame with the loader on a private copy of
// the viewer state, so that nothing the main thread uses is touched, and hands the buffers to the cache.
#include <cstdlib>

#include "loader.h"
#include "loop_state.h"
#include "viewer_state.h"

namespace {

struct load_settings {
  int magnification, shrink, current_shrink, start, end, step;
  bool animation, single_file, load_z, pad_frames, wait;
  unsigned nesting_limit;
  std::array<std::string, 6> search_dirs;
  std::string reload_name;
  int padding_width;
  int display_width, display_height, largest_width, largest_height;
  int screen_width, screen_height;
};

load_settings settings_now() {
  return {pv.magnification, pv.shrink,         pv.current_shrink, pv.start,          pv.end,
          pv.step,          pv.animation,      pv.single_file,    pv.load_z,         pv.pad_frames,
          pv.wait,          pv.nesting_limit,  pv.search_dirs,    pv.reload_name,    pv.padding_width,
          pv.display_width, pv.display_height, pv.largest_width,  pv.largest_height, pv.screen_width,
          pv.screen_height};
}

// Runs on a worker thread: its `pv` is its own.
std::shared_ptr<cached_frame> decode_frame(const load_settings &s, int frame) {
  pv.magnification = s.magnification;
  pv.shrink = s.shrink;
  pv.current_shrink = s.current_shrink;
  pv.start = s.start;
  pv.end = s.end;
  pv.step = s.step;
  pv.animation = s.animation;
  pv.single_file = s.single_file;
  pv.load_z = s.load_z;
  pv.pad_frames = s.pad_frames;
  pv.wait = s.wait;
  pv.nesting_limit = s.nesting_limit;
  pv.search_dirs = s.search_dirs;
  pv.padding_width = s.padding_width;
  pv.display_width = s.display_width;
  pv.display_height = s.display_height;
  pv.largest_width = s.largest_width;
  pv.largest_height = s.largest_height;
  pv.screen_width = s.screen_width;
  pv.screen_height = s.screen_height;
  pv.display_enabled = true;
  pv.verbose = false;
  pv.entropy = false;
  pv.sequence_mode = false;
  pv.current_frame = frame;
  pv.frame_to_select = pv.single_file ? frame - s.start + 1 : 1;
  pv.fresh_setup = false;
  int rc = reload_frame(s.reload_name);
  // A frame larger than any before is left to the main thread, which sets the window up again for it;
  // smaller ones are shown at their own size.
  if (rc != 0 || !pv.header_seen || pv.fresh_setup) {
    drop_loaded_buffers();
    return nullptr;
  }
  return take_loaded_buffers();
}

}  // namespace

void start_decode_ahead() {
  const char *off = std::getenv("PIXVUE_DECODE_AHEAD");
  if (off && std::atoi(off) == 0 && off[0] == '0') return;
  // Standard input cannot be read twice; a pipe: command takes its frame from the environment, which is
  // the main thread's alone.
  if (!lp.cache || pv.reload_name.empty() || pv.reload_name.find("pipe:") != std::string::npos) return;
  load_settings s = settings_now();
  lp.ahead = std::make_unique<decode_ahead>(*lp.cache, [s](int frame) { return decode_frame(s, frame); });
}
