// Frame changes of the viewing loop: stepping with in/out points and real-time skipping, reloading with U,
// frames taken from the frame cache or read from their files, and the wishes of decoding ahead.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/display.h"
#include "frame_buffers.h"
#include "loader.h"
#include "loop_state.h"
#include "reader_codes.h"
#include "viewer_state.h"

namespace {

bool is_modifier(int code) {
  return code >= display::key_lshift && code <= display::key_ralt;
}

void drop_queued_events() {
  display::test_event();
  display::events().drop_if([](const display::event &) { return true; },
                            [](const display::event &e) {
                              // Modifier events keep their meaning when the events around them go.
                              if (is_modifier(e.code)) set_modifier_state(e.code, e.value);
                            });
}

void drop_stepping_events() {
  display::events().drop_if([](const display::event &e) {
    return e.code == 'U' || e.code == display::dev_timer || e.code == display::key_left ||
           e.code == display::key_right;
  });
}

void show_cached(std::shared_ptr<const cached_frame> f) {
  lp.shown = std::move(f);
  pv.display_width = lp.shown->width;
  pv.display_height = lp.shown->height;
  pv.straight = lp.shown->straight;
  lp.from_cache = true;
  lp.stats.from_cache++;
}

// The drawing that puts the new frame on screen gives it its time (note_frame_drawn).
void note_frame_change() {
  lp.stats.shown++;
  lp.stats.changes++;
  lp.stats.change_pending = true;
}

// How long the main thread waits for a worker already decoding the frame it needs.
constexpr int wait_for_worker_ms = 5000;

void after_frame_change(frame_load_result r, bool from_u) {
  if (r == frame_loaded) {
    note_frame_change();
    if (!pv.animation && from_u) lp.reload_count++;
    // A frame change is a reload: the window stays unless the loader asked for a fresh set-up.
    bool fresh = pv.fresh_setup;
    pv.reload_mode = true;
    window_setup();
    pv.reload_mode = false;
    place_frame_in_window();
    // The decoding threads took the sizes of the first frame with them: a larger frame made new ones.
    if (fresh && lp.ahead) {
      lp.ahead.reset();
      start_decode_ahead();
    }
    if (!lp.play.playing()) drop_stepping_events();
    if (lp.last_view_key != 'C' || pv.lookup_active) dispatch_event(lp.last_view_key, 1);
    request_redraw();
  } else if (r == frame_gone && from_u) {
    std::string text = pv.reload_name + " removed";
    show_message(text.c_str());
  } else {
    request_redraw();
  }
  update_decode_ahead();
}

}  // namespace

// Wraps the display buffers the loader filled into a frame of the cache; the loader makes new ones for
// the next frame.
std::shared_ptr<cached_frame> take_loaded_buffers() {
  auto f = std::make_shared<cached_frame>();
  f->width = pv.display_width;
  f->height = pv.display_height;
  f->image_width = int(pv.header.width);
  f->image_height = int(pv.header.height);
  f->straight = pv.straight;
  f->name = pv.image_name;
  // Buffers of a frame the cache lets go serve the next frames decoded.
  // A buffer whose size is not known for sure is only freed.
  auto release = [](size_t bytes) {
    return [bytes](void *p) { bytes ? give_frame_buffer(p, bytes) : std::free(p); };
  };
  if (pv.colour) {
    auto back = release(pv.colour_capacity * 4);
    f->colour = std::shared_ptr<uint8_t[]>(pv.colour.release(), [back](uint8_t *p) { back(p); });
  }
  if (pv.depth) {
    auto back = release(pv.depth_capacity * 4);
    f->depth = std::shared_ptr<float[]>(pv.depth.release(), [back](float *p) { back(p); });
  }
  if (pv.half) f->half = std::shared_ptr<uint16_t[]>(pv.half.release(), [](uint16_t *p) { std::free(p); });
  pv.colour_capacity = pv.depth_capacity = 0;
  return f;
}

void drop_loaded_buffers() {
  pv.colour.reset();
  pv.depth.reset();
  pv.half.reset();
  pv.colour_capacity = pv.depth_capacity = 0;
}

int reload_frame(const std::string &name) {
  pv.header_seen = false;
  pv.reload_mode = true;
  int rc = load(name.c_str());
  pv.reload_mode = false;
  return rc;
}

frame_load_result load_current_frame(bool allow_cache, bool show_reload_message) {
  int f = pv.current_frame;
  if (lp.cache && allow_cache) {
    auto hit = lp.cache->take(f);
    if (!hit && lp.ahead && lp.ahead->wait_for(f, wait_for_worker_ms)) hit = lp.cache->take(f);
    if (hit) {
      show_cached(std::move(hit));
      return frame_loaded;
    }
  }
  if (show_reload_message) show_message("Reloading image...");
  // Without the cache the loader decodes into the buffers on screen; with it, into fresh ones.
  if (lp.cache) drop_loaded_buffers();
  pv.half.reset();
  int rc = reload_frame(pv.reload_name);
  if (!pv.header_seen || (rc != 0 && rc != RC_COMPLETE)) {
    if (lp.cache) {
      drop_loaded_buffers();
      if (lp.shown) {
        pv.display_width = lp.shown->width;
        pv.display_height = lp.shown->height;
      }
    }
    return rc == RC_NOT_IFF && !pv.header_seen ? frame_gone : frame_failed;
  }
  lp.from_cache = false;
  lp.stats.from_file++;
  if (lp.cache) {
    auto loaded = take_loaded_buffers();
    lp.cache->store(f, loaded, f);
    lp.shown = std::move(loaded);
  } else {
    lp.shown.reset();
  }
  return frame_loaded;
}

namespace {

// Real time: the clock may want a frame further on than the next one. The frames whose time has gone by
// are dropped (a frame only late is still shown),
// except that a frame already decoded (or being decoded) is shown rather than one that must be read now:
// the furthest such frame on the way wins, else the clock's own frame.
int catch_up(int f, bool backward, int64_t now) {
  struct position {
    int frame;
    play_state play;
    frame_clock clock;
  };
  std::vector<position> path{{f, lp.play, lp.clock}};
  while (lp.play.playing() && frame_passed(lp.clock, now, pv.play_rate, lp.play.step) &&
         path.size() < 100000) {
    backward = lp.play.direction == dir_backward;
    f = play_step(lp.play, lp.clock, f, backward, now).frame;
    path.push_back({f, lp.play, lp.clock});
  }
  auto furthest = [&](auto wanted) {
    for (size_t i = path.size(); i-- > 0;)
      if (wanted(path[i].frame)) return i;
    return path.size();
  };
  size_t pick = furthest([](int frame) { return lp.cache && lp.cache->holds(frame); });
  if (pick == path.size()) pick = furthest([](int frame) { return lp.ahead && lp.ahead->busy(frame); });
  if (pick == path.size()) pick = path.size() - 1;
  lp.play = path[pick].play;
  lp.clock = path[pick].clock;
  lp.stats.dropped += long(pick);
  for (size_t i = 0; i < pick; i++) lp.stats.dropped_cached += lp.cache && lp.cache->holds(path[i].frame);
  return path[pick].frame;
}

}  // namespace

void step_arrow(bool backward, bool real) {
  if (pv.reload_name.empty()) {
    show_message("Not on stdin...");
    return;
  }
  int f = pv.current_frame;
  if (real && lp.any_control()) {
    f = backward ? lp.play.in : lp.play.out;
    lp.clock.reset(now_ms());
  } else if (real && lp.play.playing()) {
    return;
  } else {
    bool playing = lp.play.playing();
    int64_t now = now_ms();
    f = play_step(lp.play, lp.clock, f, backward, now).frame;
    if (lp.play.real_time && playing && lp.play.playing()) f = catch_up(f, backward, now);
    if (playing && !lp.play.playing() && f == pv.current_frame) {
      // Play once stopped on the frame already shown: only the status line changes.
      request_redraw();
      update_decode_ahead();
      return;
    }
  }
  pv.current_frame = f;
  long from_file_before = lp.stats.from_file;
  frame_load_result r = load_current_frame(true, false);
  // Keys typed during a slow load from the file do not pile up.
  if (real && !lp.cache && lp.stats.from_file != from_file_before) drop_queued_events();
  after_frame_change(r, false);
}

void reload_key() {
  if (pv.reload_name.empty()) {
    show_message("Not on stdin...");
    return;
  }
  bool marked = lp.cache && lp.cache_mark;
  if (lp.cache) lp.cache_mark = false;
  frame_load_result r;
  if (marked) {
    r = load_current_frame(true, false);
  } else {
    r = load_current_frame(false, true);
    drop_queued_events();
  }
  after_frame_change(r, !marked);
}

void scrub_to(int frame) {
  if (frame == pv.current_frame) return;
  pv.current_frame = frame;
  after_frame_change(load_current_frame(true, false), false);
}

void start_frame_cache() {
  lp.cache.reset();
  lp.ahead.reset();
  lp.shown.reset();
  if (!pv.animation || pv.memory_factor <= 0) return;
  static const size_t memory_at_start = available_memory();
  // The memory factor shares out what the machine had free; a ceiling keeps a viewer left open from
  // taking it all (PIXVUE_CACHE_MB raises or lowers it).
  size_t budget = std::min(size_t(double(pv.memory_factor) * double(memory_at_start)), cache_ceiling());
  lp.cache = std::make_unique<frame_cache>(pv.start, pv.end, budget);
  auto first = take_loaded_buffers();
  lp.cache->store(pv.current_frame, first, pv.current_frame);
  lp.shown = std::move(first);
  lp.from_cache = false;
  lp.stats.from_file = 1;
  start_decode_ahead();
  update_decode_ahead();
}

void end_frame_cache() {
  lp.ahead.reset();
  lp.cache.reset();
  release_frame_buffers();
}

// Frames decoded ahead around a stopped play head: the next few either way an arrow key may ask for.
constexpr int stopped_ahead = 6, stopped_behind = 2;
// What decoding ahead may hold when the played range does not fit the cache: enough frames to ride out a
// slow one, few enough that a long 4K play stays well below a gigabyte.
constexpr size_t streaming_ahead_bytes = size_t(320) << 20;
constexpr int streaming_ahead_least = 4;

void update_decode_ahead() {
  if (!lp.ahead || !lp.cache || !lp.shown) return;
  std::vector<int> next;
  if (!lp.play.playing()) {
    // Stopped: only a small window around the play head, so that a still picture does not fill memory.
    for (int back = 0; back < 2; back++) {
      play_state s = lp.play;
      s.direction = back ? dir_backward : dir_forward;
      std::vector<int> some(size_t(back ? stopped_behind : stopped_ahead), 0);
      some.resize(size_t(upcoming_frames(s, pv.current_frame, int(some.size()), some.data())));
      // A movie's frames behind the play head across the wrap (the last ones, seen from the first) cost a
      // decode of the whole movie from its key frame, which would hold up the frames play needs first.
      if (back && pv.movie)
        some.erase(std::remove_if(some.begin(), some.end(), [](int f) { return f > pv.current_frame; }),
                   some.end());
      next.insert(next.end(), some.begin(), some.end());
    }
    next.erase(std::remove(next.begin(), next.end(), pv.current_frame), next.end());
    lp.ahead->want(next);
    return;
  }
  size_t bytes = std::max<size_t>(1, lp.shown->bytes());
  int range = (lp.play.out - lp.play.in) / std::max(1, lp.play.step);
  // The whole played range fits: every frame stays and the next passes play from memory. It does not: a
  // frame the clock has passed is only kept while the play order comes back to it soon (swing, a short
  // loop), as keeping it would only push out the frames needed next.
  bool streaming = size_t(range + 1) * bytes > lp.cache->budget();
  int fits = int(std::min<size_t>(lp.cache->budget() / bytes, 100000)) - 2;
  if (streaming) fits = std::min(fits, std::max(streaming_ahead_least, int(streaming_ahead_bytes / bytes)));
  int n = std::max(0, std::min({range, fits, std::max(16, 2 * pv.play_rate)}));
  // In real time, frames the clock has already passed would be dropped: the workers start at the
  // clock's frame.
  int passed = 0;
  if (lp.play.real_time) {
    int64_t behind = -lp.clock.ms_ahead(now_ms(), pv.play_rate);
    if (behind > 0) passed = int(std::min<int64_t>(behind * pv.play_rate / 1000 / lp.play.step, n / 2));
  }
  next.resize(size_t(n + passed));
  next.resize(size_t(upcoming_frames(lp.play, pv.current_frame, n + passed, next.data())));
  next.erase(next.begin(), next.begin() + std::min<long>(passed, long(next.size())));
  next.erase(std::remove(next.begin(), next.end(), pv.current_frame), next.end());
  if (streaming) {
    std::vector<int> keep = next;
    keep.push_back(pv.current_frame);
    lp.cache->keep_only(keep);
  }
  lp.ahead->want(next);
}
