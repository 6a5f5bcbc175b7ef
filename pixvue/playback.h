// Frame stepping and the frame clock of animations: the next frame for a step with in/out points, looping,
// swing and play once, and how far playback is ahead of or behind its rate.
#pragma once

#include <cstdint>

enum play_direction : int { dir_stopped = 0, dir_forward = 1, dir_backward = 2 };

struct play_state {
  int start = 1, end = 1, step = 1;
  int in = 1, out = 1;
  int direction = dir_stopped;
  bool paused = false;
  bool swing = false;
  bool once = false;
  bool real_time = false;
  bool playing() const { return direction != dir_stopped && !paused; }
};

// Frame numbers playback can step through without overflowing: every frame of the range and one step past
// either end stay within this reach.
constexpr int frame_reach = 999999999;
bool playable_range(int start, int end, int step);

// The last frame on the step grid from the in point that is not past the out point.
int last_grid_frame(int in, int out, int step);

// One step from frame f: backward (left arrow) or forward. Returns the new frame and changes the
// direction for swing and play once. `clock_reset` says the frame clock starts over; `advanced_to_step`
// that the frames-advanced count becomes the step (after passing the in or the out point).
struct step_outcome {
  int frame;
  bool clock_reset = false;
  bool advanced_to_step = false;
};
step_outcome step_frame(play_state &s, int f, bool backward);

// The frames playback shows next from frame f in its direction: up to n of them, in order, following
// wrapping, swing and play once exactly as step_frame does. A copy of the state is stepped.
int upcoming_frames(const play_state &s, int f, int n, int *out);

// The frame clock: milliseconds playback is ahead of its rate (negative when behind).
struct frame_clock {
  int64_t reset_tick = 0;  // ms
  int64_t advanced = 0;    // frames advanced since the reset
  void reset(int64_t now) {
    reset_tick = now;
    advanced = 0;
  }
  int64_t ms_ahead(int64_t now, int rate) const {
    return advanced * 1000 / (rate > 0 ? rate : 1) - (now - reset_tick);
  }
};

// Whether real-time playback passes by the frame the clock last advanced to: only when the frame after it is
// due already, so that a frame that is late, but still within its own time, is shown rather than dropped.
inline bool frame_passed(const frame_clock &c, int64_t now, int rate, int step) {
  frame_clock next = c;
  next.advanced += step;
  return next.ms_ahead(now, rate) <= 0;
}

// One step of playback or of an arrow key with the frame clock: the frame after f, the frames-advanced count
// grown by the step, and the clock started over at a wrap (now is the time of the step, in ms).
step_outcome play_step(play_state &s, frame_clock &c, int f, bool backward, int64_t now);
// The time (ms, steady clock) at which the frame clock wants the frame it last advanced to.
inline int64_t due_ms(const frame_clock &c, int rate) {
  return c.reset_tick + c.advanced * 1000 / (rate > 0 ? rate : 1);
}

// Milliseconds and microseconds on a steady clock.
int64_t now_ms();
int64_t now_us();
