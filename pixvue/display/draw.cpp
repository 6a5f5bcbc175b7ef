// Drawing on the viewer window through OpenGL: colours, buffers, pixel rectangles, rectangles, lines,
// the saved picture and the 2-D set-up the viewer draws in.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "display/display.h"
#include "display/window_record.h"

namespace display {

// Wraps OpenGL's fixed-function drawing for the viewer window, making the window's context current
// first and skipping the GL work when that fails. Colour, pen position, row length, buffer modes
// and the saved picture live in the window record, so the setters and the drawing calls share
// them. A row length set with set_row_length serves the next write_pixels call only.
// front_buffer_mode(true) saves the visible picture before drawing turns to the front buffer, and
// restore_picture paints that copy back.
void set_colour(uint32_t packed) {
  window_record &r = record();
  r.colour = packed;
  if (make_current()) glColor4ub(packed & 255, (packed >> 8) & 255, (packed >> 16) & 255, packed >> 24);
}

void set_named_colour(int which) {
  // Entry 0 is a filler, so that the named_colour values 1 to 3 index the table directly.
  static constexpr uint32_t named[] = {0, pack_colour(255, 0, 0), pack_colour(0, 0, 0),
                                       pack_colour(255, 255, 255)};
  if (which >= 1 && which <= 3) set_colour(named[which]);
}

void clear() {
  uint32_t c = record().colour;
  if (!make_current()) return;
  glClearColor((c & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, ((c >> 16) & 255) / 255.0f, (c >> 24) / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

void select_draw_buffer(bool front_only) {
  if (!make_current()) return;
  // Without double buffering the front buffer is chosen whatever the argument says.
  glDrawBuffer(front_only || !record().double_buffer ? GL_FRONT : GL_BACK);
}

void front_buffer_mode(bool on) {
  window_record &r = record();
  if (!make_current()) return;
  if (on) {
    load_font();
    // Must come before any front-buffer drawing, because it copies what the front buffer shows
    // now.
    save_picture();
    r.front_mode = true;
    glDrawBuffer(GL_FRONT);
  } else {
    glFlush();
    r.front_mode = false;
    if (r.double_buffer) glDrawBuffer(GL_BACK);
  }
}

void set_double_buffer() {
  record().double_buffer = true;
}
void set_single_buffer() {
  record().double_buffer = false;
}
bool double_buffered() {
  return record().double_buffer;
}

void flush() {
  if (make_current()) glFlush();
}

void set_row_length(int which, int n) {
  if (which == 1) record().row_length = n;
}

void move_raster(int x, int y) {
  // Window coordinates directly, so that the position stays valid outside the window.
  if (make_current()) glWindowPos2i(x, y);
}

void write_pixels(int x1, int y1, int x2, int y2, const uint8_t *pixels) {
  window_record &r = record();
  if (make_current() && x2 >= x1 && y2 >= y1 && pixels) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, r.row_length);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glWindowPos2i(x1, y1);
    // Both corners are inclusive: x1 = 10 and x2 = 19 give a width of 10 pixels.
    glDrawPixels(x2 - x1 + 1, y2 - y1 + 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Pixel-store settings outlast the call, so a leftover row length would skew later uploads of
    // tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glWindowPos2i(0, 0);
  }
  // Cleared even when nothing was drawn, so that the length cannot leak into the next rectangle.
  r.row_length = 0;
}

void set_pixel_zoom(int zoom) {
  if (make_current()) glPixelZoom(float(zoom), float(zoom));
}

void filled_rectangle(int x1, int y1, int x2, int y2) {
  if (make_current()) glRecti(x1, y1, x2, y2);
}

void move_pen(int x, int y) {
  record().pen_x = x;
  record().pen_y = y;
}

void draw_to(int x, int y) {
  window_record &r = record();
  if (make_current()) {
    glBegin(GL_LINE_STRIP);
    glVertex2i(r.pen_x, r.pen_y);
    glVertex2i(x, y);
    glEnd();
  }
  // The end point becomes the next start, so repeated calls draw a connected line; the pen moves
  // even without a context.
  r.pen_x = x;
  r.pen_y = y;
}

void set_projection(int width, int height) {
  if (!make_current()) return;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The half-pixel shift puts whole coordinates on pixel centres: with a viewport of the same
  // width, x = 0 lands at 0.5, the middle of the first column.
  glOrtho(-0.5, width - 0.5, -0.5, height - 0.5, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void set_scissor(bool on, int x, int y, int width, int height) {
  if (!make_current()) return;
  if (on) {
    glEnable(GL_SCISSOR_TEST);
    // glScissor rejects negative sizes and would keep the old box; a size of 0 clips everything
    // instead.
    glScissor(x, y, width < 0 ? 0 : width, height < 0 ? 0 : height);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
}

void set_dither(bool on) {
  if (!make_current()) return;
  if (on)
    glEnable(GL_DITHER);
  else
    glDisable(GL_DITHER);
}

void read_pixels(int x, int y, int width, int height, uint8_t *out) {
  if (!make_current()) return;
  GLint draw = GL_BACK;
  // Reading follows the buffer now being drawn, since GL keeps separate read and draw buffers.
  glGetIntegerv(GL_DRAW_BUFFER, &draw);
  glReadBuffer(draw);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
}

void save_picture() {
  window_record &r = record();
  // While a picture is marked as saved, further calls keep that copy rather than replace it.
  if (r.picture_saved || !make_current()) return;
  int w, h;
  window_size(w, h);
  if (w <= 0 || h <= 0) return;
  r.saved.resize(size_t(w) * h * 4);
  r.saved_width = w;
  r.saved_height = h;
  glReadBuffer(GL_FRONT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, r.saved.data());
  r.picture_saved = true;
}

void restore_picture() {
  window_record &r = record();
  if (!r.picture_saved || r.saved.empty() || !make_current()) return;
  // Keeps the caller's zoom, draw buffer and scissor state, which the lines below change;
  // glPopAttrib brings them back.
  glPushAttrib(GL_PIXEL_MODE_BIT | GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT | GL_ENABLE_BIT);
  glDisable(GL_SCISSOR_TEST);
  glPixelZoom(1, 1);
  glDrawBuffer(GL_FRONT);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glWindowPos2i(0, 0);
  glDrawPixels(r.saved_width, r.saved_height, GL_RGBA, GL_UNSIGNED_BYTE, r.saved.data());
  glFlush();
  glPopAttrib();
}

}  // namespace display
