// Geometry of the viewing loop: margins around the image, the visible part and scroll limits, zooming
// about the centre, and the pointer-to-frame mapping of scrubbing.
#include "loop_layout.h"

#include <algorithm>

// Computes margins, scroll offsets and scrub frames from its arguments alone, without shared
// state; sizes are in window pixels, scroll offsets in image pixels.
margins window_margins(layout_mode mode, int m, int w, int h, bool border_off, int screen_w, int screen_h) {
  margins r;
  switch (mode) {
    case layout_demo:
      r.x = (screen_w - m * w) / 2;
      r.y = (screen_h - m * h) / 2;
      break;
    case layout_animation:
      // A picture 100 pixels wide gets 115 - 50 = 65 on each side, 230 in total.
      r.x = m * w < 230 ? 115 - m * w / 2 : 0;
      r.y = m * h < 172 ? 86 - m * h / 2 : 0;
      if (!border_off) {
        r.x = std::max(r.x, 20);
        r.y = std::max(r.y, 20);
      }
      break;
    case layout_single:
      r.x = m * w < 192 ? 96 - m * w / 2 : 0;
      r.y = m * h < 144 ? 72 - m * h / 2 : 0;
      break;
  }
  return r;
}

float clamp_scroll(float scroll, int display_size, int visible, int m) {
  float limit = float(display_size - (visible + 1) / m);
  if (scroll > limit) scroll = limit;
  // The limit is negative when the visible part is larger than the image, so this test must come
  // last.
  if (scroll < 0) scroll = 0;
  return scroll;
}

float zoom_scroll(float scroll, int visible, int m, int m_new) {
  // Adds or takes half the change in visible size, for steps of one: 600 pixels from 2 to 3 show
  // 200 instead of 300, a shift of 50.
  if (m_new < m && m > 1) return scroll - float(visible) / float(m * (m - 1)) / 2;
  if (m_new > m) return scroll + float(visible) / float(m * (m + 1)) / 2;
  return scroll;
}

int scrub_pixels_per_frame(int window_image_width, int margin_x, int step, int start, int end) {
  if (start == end) return 1;
  int p = (window_image_width + 2 * margin_x - 8) * step / (end - start);
  return std::clamp(p, 2, 20);
}

int scrub_frame(int pressed_frame, int dx, int pixels_per_frame, int step, int in, int last_grid) {
  // Whole steps count: 23 pixels at 5 per frame and step 2 give 4 * 2 = 8 frames.
  int f = pressed_frame + (dx / std::max(1, pixels_per_frame)) * step;
  return std::clamp(f, in, std::max(in, last_grid));
}
