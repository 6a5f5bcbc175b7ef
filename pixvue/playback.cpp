// Frame stepping and the frame clock of animations: the next frame for a step with in/out points, looping,
// swing and play once, and how far playback is ahead of or behind its rate.
#include "playback.h"

#include <chrono>

bool playable_range(int start, int end, int step) {
  auto within = [](int v) { return v >= -frame_reach && v <= frame_reach; };
  return within(start) && within(end) && step >= 1 && step <= frame_reach;
}

int last_grid_frame(int in, int out, int step) {
  if (step < 1) step = 1;
  if (out < in) return in;
  return in + ((out - in) / step) * step;
}

step_outcome step_frame(play_state &s, int f, bool backward) {
  step_outcome r{backward ? f - s.step : f + s.step};
  bool playing = s.direction != dir_stopped;
  if (r.frame < s.in) {
    // As at the out point: the frame after the wrap is one step after the clock's reset, so the frame
    // before it (the in point) gets its full time on screen.
    r.clock_reset = true;
    r.advanced_to_step = true;
    if (s.once) {
      r.frame = s.in;
      s.direction = dir_stopped;
    } else if (s.swing) {
      r.frame = 2 * s.in - r.frame;
      if (r.frame > s.out) r.frame = s.in;
      if (playing) s.direction = dir_forward;
    } else {
      r.frame = last_grid_frame(s.in, s.out, s.step);
    }
  } else if (r.frame > s.out) {
    r.clock_reset = true;
    r.advanced_to_step = true;
    if (s.once) {
      r.frame = s.out;
      s.direction = dir_stopped;
    } else if (s.swing) {
      r.frame = 2 * s.out - r.frame;
      if (r.frame < s.in) r.frame = last_grid_frame(s.in, s.out, s.step);
      if (playing) s.direction = dir_backward;
    } else {
      r.frame = s.in;
    }
  }
  return r;
}

step_outcome play_step(play_state &s, frame_clock &c, int f, bool backward, int64_t now) {
  step_outcome o = step_frame(s, f, backward);
  c.advanced += s.step;
  if (o.clock_reset) c.reset(now);
  if (o.advanced_to_step) c.advanced = s.step;
  return o;
}

int upcoming_frames(const play_state &s, int f, int n, int *out) {
  play_state t = s;
  int count = 0;
  for (int i = 0; i < n && t.direction != dir_stopped; i++) {
    f = step_frame(t, f, t.direction == dir_backward).frame;
    out[count++] = f;
  }
  return count;
}

int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t now_us() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
