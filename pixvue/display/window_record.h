// The window record each thread keeps: its window, GL context, drawing state, font and saved picture.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class wxGLContext;

namespace display {

class viewer_frame;
class viewer_canvas;

struct placement {
  int flags_a = 1;  // cleared by border_off
  int flags_b = 1;  // set by lock_size
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct window_record {
  viewer_frame *frame = nullptr;
  viewer_canvas *canvas = nullptr;
  std::unique_ptr<placement> place;
  bool cross_cursor = false;
  wxGLContext *gl = nullptr;
  bool double_buffer = false;
  unsigned font_base = 0;
  int advances[256] = {};  // glyph widths of the font lists, for measuring text without the toolkit
  bool picture_saved = false;
  std::vector<uint8_t> saved;
  int saved_width = 0, saved_height = 0;
  int row_length = 0;
  int pen_x = 0, pen_y = 0;
  uint32_t colour = 0xff000000;
  bool front_mode = false;
  unsigned gl_serial = 0;  // which context `gl` is: objects made in an older one are gone
};

window_record &record();
// Makes the record's GL context current on its canvas; false when there is none.
bool make_current();

}  // namespace display
