// Viewing-loop logic without a window: time codes and status texts, titles, playback order, margins,
// zooming about the centre and the scrubbing map.
#include <gtest/gtest.h>

#include <vector>

#include "loop_layout.h"
#include "playback.h"
#include "status.h"

namespace {

TEST(StatusLine, TimeCodesAt25Fps) {
  const struct {
    int frame;
    const char *code;
  } cases[] = {{1, "00:00:00"}, {26, "00:01:00"}, {1501, "01:00:00"}, {25, "00:00:24"}, {1500, "00:59:24"}};
  for (const auto &c : cases) EXPECT_EQ(time_code(c.frame, 25), c.code) << c.frame;
}

TEST(StatusLine, FieldsInOrder) {
  status_fields f;
  f.frame = 26;
  f.real_time = true;
  f.direction = 1;
  f.swing = true;
  f.from_cache = true;
  f.start = f.in = 1;
  f.end = f.out = 50;
  EXPECT_EQ(status_line(f), "00:01:00 - 26 TFS Mem");
  f.real_time = false;
  f.direction = 0;
  f.from_cache = false;
  f.in = 5;
  EXPECT_EQ(status_line(f), "00:01:00 - 26  Dsk - [5,50]");
  f.direction = 2;
  f.swing = false;
  EXPECT_EQ(status_line(f), "00:01:00 - 26 B Dsk - [5,50]");
}

TEST(Titles, FormsAndReloads) {
  EXPECT_EQ(window_title("a.iff", " - 4x2 - 1:1", 1, 0), "PixVue: a.iff - 4x2 - 1:1");
  EXPECT_EQ(window_title("a.iff", " - 4x2 - 1:1", 3, 0), "PixVue: a.iff:3 - 4x2 - 1:1");
  EXPECT_EQ(window_title("a.iff", " - 4x2 - 1:1", 1, 1), "PixVue: a.iff (2) - 4x2 - 1:1");
  EXPECT_EQ(window_title("a.iff", "", 2, 2), "PixVue: a.iff:2 (3)");
}

TEST(Labels, ViewsBumpsAndPlanes) {
  EXPECT_EQ(label_text(4, -1, 0, false), "");
  EXPECT_EQ(label_text(3, -1, 0, false), "R plane");
  EXPECT_EQ(label_text(7, 5, 0, false), "Inv Z Bump");
  EXPECT_EQ(label_text(8, 6, 0, false), "Lum Bump");
  EXPECT_EQ(label_text(4, -1, 3, false), "R control");
  EXPECT_EQ(label_text(6, -1, 1, true), "Luminance - Y control");
}

std::vector<int> play(play_state s, int from, int count) {
  std::vector<int> out{from};
  for (int i = 1; i < count; i++) {
    from = step_frame(s, from, s.direction == dir_backward).frame;
    out.push_back(from);
  }
  return out;
}

TEST(Playback, Step3LoopingAndSwing) {
  play_state s;
  s.start = s.in = 1;
  s.end = s.out = 10;
  s.step = 3;
  s.direction = dir_forward;
  EXPECT_EQ(play(s, 1, 6), (std::vector<int>{1, 4, 7, 10, 1, 4}));
  s.swing = true;
  EXPECT_EQ(play(s, 1, 9), (std::vector<int>{1, 4, 7, 10, 7, 4, 1, 4, 7}));
  s.swing = false;
  s.direction = dir_backward;
  EXPECT_EQ(play(s, 4, 4), (std::vector<int>{4, 1, 10, 7}));
}

TEST(Playback, PlayOnceStopsAtTheOutPoint) {
  play_state s;
  s.start = s.in = 1;
  s.end = s.out = 5;
  s.step = 2;
  s.once = true;
  s.direction = dir_forward;
  EXPECT_EQ(play(s, 1, 4), (std::vector<int>{1, 3, 5, 5}));
  step_frame(s, 5, false);
  EXPECT_EQ(s.direction, dir_stopped);
}

TEST(Playback, UpcomingFramesFollowTheSameRules) {
  play_state s;
  s.start = s.in = 1;
  s.end = s.out = 10;
  s.step = 3;
  s.swing = true;
  s.direction = dir_forward;
  int next[6];
  ASSERT_EQ(upcoming_frames(s, 7, 6, next), 6);
  EXPECT_EQ(std::vector<int>(next, next + 6), (std::vector<int>{10, 7, 4, 1, 4, 7}));
  s.direction = dir_stopped;
  EXPECT_EQ(upcoming_frames(s, 7, 6, next), 0);
}

TEST(Playback, FrameClock) {
  frame_clock c;
  c.reset(1000);
  c.advanced = 5;
  EXPECT_EQ(c.ms_ahead(1100, 25), 100);  // 5 frames are 200 ms at 25 fps
  EXPECT_EQ(c.ms_ahead(1300, 25), -100);
}

// Real time drops a frame only when its whole time has gone by: at 24 fps frame 1 of the clock is due at
// 41 ms and frame 2 at 83 ms, so frame 1 is shown however late it comes before 83 ms.
TEST(Playback, RealTimeDropsOnlyFramesWhoseTimeHasGone) {
  struct {
    int64_t advanced, now;
    int rate, step;
    bool passed;
  } cases[] = {
      {1, 30, 24, 1, false},                        // early: waits for it
      {1, 42, 24, 1, false},                        // 1 ms late: still shown
      {1, 82, 24, 1, false},                        // late by almost a frame: still shown
      {1, 83, 24, 1, true},                         // the next frame is due: this one has passed
      {3, 200, 24, 3, false},                       // step 3: a frame's time is three frames long
      {3, 250, 24, 3, true},  {0, 0, 0, 1, false},  // a rate of 0 counts as 1 frame per second
  };
  for (const auto &k : cases) {
    frame_clock c;
    c.reset(0);
    c.advanced = k.advanced;
    EXPECT_EQ(frame_passed(c, k.now, k.rate, k.step), k.passed)
        << "advanced " << k.advanced << " at " << k.now << " ms, rate " << k.rate << ", step " << k.step;
  }
}

TEST(Layout, Margins) {
  const struct {
    layout_mode mode;
    int m, w, h;
    bool border_off;
    int x, y;
  } cases[] = {
      {layout_single, 2, 100, 50, false, 0, 22},      // 200 >= 192: no x margin
      {layout_animation, 2, 100, 50, false, 20, 36},  // 115 - 100 = 15, raised to 20
      {layout_animation, 2, 100, 50, true, 15, 36},  {layout_single, 1, 64, 64, false, 64, 40},
      {layout_animation, 1, 640, 480, true, 0, 0},   {layout_demo, 2, 100, 100, false, 540, 412},
  };
  for (const auto &c : cases) {
    margins r = window_margins(c.mode, c.m, c.w, c.h, c.border_off, 1280, 1024);
    EXPECT_EQ(r.x, c.x) << c.mode << " " << c.w;
    EXPECT_EQ(r.y, c.y) << c.mode << " " << c.h;
  }
}

TEST(Layout, ZoomKeepsTheCentre) {
  // 400 window pixels show 200 image pixels at 2 from 100: centre 200. At 3 they show 133.3 around 200.
  float s = zoom_scroll(100, 400, 2, 3);
  EXPECT_NEAR(s + 400.0f / 3 / 2, 200, 0.01);
  float back = zoom_scroll(s, 400, 3, 2);
  EXPECT_NEAR(back, 100, 0.01);
}

TEST(Layout, ScrollClamp) {
  EXPECT_EQ(clamp_scroll(500, 300, 200, 2), 200);  // 300 - 100 visible image pixels
  EXPECT_EQ(clamp_scroll(-4, 300, 200, 2), 0);
  EXPECT_EQ(clamp_scroll(50, 100, 400, 2), 0);  // the image is smaller than the window
}

TEST(Layout, ScrubMapping) {
  EXPECT_EQ(scrub_pixels_per_frame(100, 20, 1, 1, 1), 1);     // one frame
  EXPECT_EQ(scrub_pixels_per_frame(100, 20, 1, 1, 1000), 2);  // at least 2
  EXPECT_EQ(scrub_pixels_per_frame(400, 0, 1, 1, 11), 20);    // at most 20
  EXPECT_EQ(scrub_pixels_per_frame(200, 20, 2, 1, 41), 11);   // (200 + 40 - 8) * 2 / 40
  EXPECT_EQ(scrub_frame(5, 23, 11, 2, 1, 41), 9);             // two whole steps right
  EXPECT_EQ(scrub_frame(5, -10, 11, 2, 1, 41), 5);            // toward zero
  EXPECT_EQ(scrub_frame(5, -1000, 11, 2, 1, 41), 1);
  EXPECT_EQ(scrub_frame(5, 1000, 11, 2, 1, 41), 41);
}

}  // namespace

// Playback on a machine that draws every frame exactly when the clock wants it: the frames shown, in order,
// each with the time it goes on screen. Every frame must stay on screen for its steps' share of a second.
struct shown_frame {
  int frame;
  int64_t at;
};

std::vector<shown_frame> play_on_time(play_state s, int from, int count, int rate) {
  frame_clock c;
  c.reset(0);
  std::vector<shown_frame> out{{from, 0}};
  for (int i = 1; i < count && s.direction != dir_stopped; i++) {
    int64_t now = out.back().at;
    from = play_step(s, c, from, s.direction == dir_backward, now).frame;
    out.push_back({from, due_ms(c, rate)});
  }
  return out;
}

struct order_case {
  const char *name;
  int start, end, in, out, step;
  int direction;
  bool swing, once;
  int from;
  std::vector<int> frames;
};

TEST(Playback, OrdersOfFramesAndTheirTimeOnScreen) {
  const order_case cases[] = {
      {"forward", 1, 4, 1, 4, 1, dir_forward, false, false, 1, {1, 2, 3, 4, 1, 2, 3, 4, 1}},
      {"backward", 1, 4, 1, 4, 1, dir_backward, false, false, 1, {1, 4, 3, 2, 1, 4, 3, 2, 1}},
      {"backward step 3", 1, 10, 1, 10, 3, dir_backward, false, false, 10, {10, 7, 4, 1, 10, 7, 4, 1}},
      {"forward step 3", 1, 10, 1, 10, 3, dir_forward, false, false, 1, {1, 4, 7, 10, 1, 4}},
      {"swing step 3", 1, 10, 1, 10, 3, dir_forward, true, false, 1, {1, 4, 7, 10, 7, 4, 1, 4, 7, 10, 7}},
      {"swing backward", 1, 4, 1, 4, 1, dir_backward, true, false, 3, {3, 2, 1, 2, 3, 4, 3, 2, 1, 2}},
      {"once forward", 1, 5, 1, 5, 2, dir_forward, false, true, 1, {1, 3, 5, 5}},
      {"once backward", 1, 5, 1, 5, 1, dir_backward, false, true, 3, {3, 2, 1, 1}},
      {"in and out points", 1, 10, 3, 6, 1, dir_forward, false, false, 5, {5, 6, 3, 4, 5, 6, 3}},
      {"in and out backward", 1, 10, 3, 6, 1, dir_backward, false, false, 4, {4, 3, 6, 5, 4, 3, 6}},
      {"in and out swing step 2", 1, 10, 3, 9, 2, dir_backward, true, false, 7, {7, 5, 3, 5, 7, 9, 7, 5}},
  };
  const int rate = 4;  // 250 ms a frame
  for (const order_case &c : cases) {
    play_state s;
    s.start = c.start;
    s.end = c.end;
    s.in = c.in;
    s.out = c.out;
    s.step = c.step;
    s.direction = c.direction;
    s.swing = c.swing;
    s.once = c.once;
    auto shown = play_on_time(s, c.from, int(c.frames.size()), rate);
    std::vector<int> frames;
    for (const shown_frame &f : shown) frames.push_back(f.frame);
    EXPECT_EQ(frames, c.frames) << c.name;
    // Play once holds its last frame: the repeated one is the stop, not a frame on screen.
    size_t timed = c.once ? shown.size() - 1 : shown.size();
    for (size_t i = 1; i < timed; i++)
      EXPECT_EQ(shown[i].at - shown[i - 1].at, c.step * 1000 / rate) << c.name << ", frame " << i;
  }
}
