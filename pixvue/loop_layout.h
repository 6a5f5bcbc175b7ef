// Geometry of the viewing loop: margins around the image, the visible part and scroll limits, zooming
// about the centre, and the pointer-to-frame mapping of scrubbing.
#pragma once

struct margins {
  int x = 0, y = 0;
};

enum layout_mode { layout_single, layout_animation, layout_demo };

// m = magnification, w x h = window image size; screen size for demo mode; border_off is -B.
margins window_margins(layout_mode mode, int m, int w, int h, bool border_off, int screen_w, int screen_h);

// Limits a scroll offset (image pixels) so that the visible part stays inside the image.
float clamp_scroll(float scroll, int display_size, int visible, int m);

// New scroll offset after zooming from m to m_new about the centre of the visible part.
float zoom_scroll(float scroll, int visible, int m, int m_new);

// Pixels the pointer moves per frame step while scrubbing.
int scrub_pixels_per_frame(int window_image_width, int margin_x, int step, int start, int end);
// The frame for a pointer moved by dx pixels from where the press was.
int scrub_frame(int pressed_frame, int dx, int pixels_per_frame, int step, int in, int last_grid);
