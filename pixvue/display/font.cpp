// Bitmap text on the viewer window: the toolkit's normal font rendered once into 256 GL bitmap lists.
#include <GL/gl.h>
#include <wx/dcmemory.h>
#include <wx/rawbmp.h>
#include <wx/wx.h>

#include <vector>

#include "display/display.h"
#include "display/window_record.h"

namespace display {
namespace {

// Draws text by turning each of 256 character codes into a GL display list holding a one-bit
// bitmap. load_font builds the lists on first use and notes each glyph's advance in the window
// record; text_width adds up those advances, and draw_text calls the lists by byte value. Both
// load the font themselves, so callers need no set-up call.
const wxFont &text_font() {
  static wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT).Bold();
  return font;
}

wxString glyph_text(int c) {
  return wxString(wxUniChar(c < 32 ? ' ' : c));
}

}  // namespace

void load_font() {
  window_record &r = record();
  // A nonzero list base marks the font as loaded, so later calls return here.
  if (r.font_base || !make_current()) return;
  const wxFont &font = text_font();
  wxMemoryDC measure;
  measure.SetFont(font);
  int height = measure.GetCharHeight();
  int descent = 0;
  measure.GetTextExtent("g", nullptr, nullptr, &descent);
  r.font_base = glGenLists(256);
  if (!r.font_base) return;
  // The bitmap rows built below are not padded beyond whole bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int c = 0; c < 256; c++) {
    wxString s = glyph_text(c);
    wxCoord w = 0, h = 0;
    measure.GetTextExtent(s, &w, &h);
    // A glyph may measure 0 wide, but a bitmap needs at least one column.
    int width = std::max(1, int(w));
    wxBitmap bmp(width, height, 24);
    {
      // The inner block ends this DC before the conversion below, because a bitmap should not be
      // read while it is selected into a DC.
      wxMemoryDC dc(bmp);
      dc.SetBackground(*wxBLACK_BRUSH);
      dc.Clear();
      dc.SetFont(font);
      dc.SetTextForeground(*wxWHITE);
      if (c >= 32) dc.DrawText(s, 0, 0);
    }
    // One bit per pixel, rows from the bottom, as GL bitmaps want them.
    int stride = (width + 7) / 8;
    std::vector<GLubyte> bits(size_t(stride) * height, 0);
    wxImage img = bmp.ConvertToImage();
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        if (img.GetGreen(x, y) > 96)
          bits[size_t(height - 1 - y) * stride + x / 8] |= GLubyte(0x80 >> (x % 8));
    r.advances[c] = int(w);
    glNewList(r.font_base + c, GL_COMPILE);
    // The origin is raised by the descent so the baseline sits on the raster position, and the
    // raster then moves right by the advance. GL copies the bits into the list, so the vector may
    // go.
    glBitmap(width, height, 0, float(descent), float(w), 0, bits.data());
    glEndList();
  }
}

int text_width(const std::string &text) {
  window_record &r = record();
  load_font();
  int w = 0;
  for (unsigned char c : text) w += r.advances[c];
  return w;
}

// Text starts at the current raster position and leaves it after the last glyph. GL latches the
// bitmap colour when the raster position is set, so set_colour has to come before move_raster.
void draw_text(const std::string &text) {
  window_record &r = record();
  load_font();
  if (!r.font_base || !make_current()) return;
  glListBase(r.font_base);
  glCallLists(GLsizei(text.size()), GL_UNSIGNED_BYTE, text.data());
}

}  // namespace display
