// Texts the viewer shows: the window title, the label line of the view and the status line of animations.
#include "status.h"

#include <cstdio>

namespace {

template <typename... A>
std::string format(const char *fmt, A... args) {
  // Longer text is cut at 511 characters; strings go in as c_str() because snprintf takes no
  // std::string.
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

const char *const direction_texts[2][3] = {{"", "F", "B"}, {"", "FS", "BS"}};
const char *const plane_views[] = {"Mask", "B plane", "G plane", "R plane"};
// Indexed by view number; slot 4, the colour view, is blank because show_bump uses luminance in
// its place.
const char *const bump_sources[] = {"Mask Bump", "Blue Bump", "Green Bump", "Red Bump",
                                    "",          "Z Bump",    "Lum Bump"};
const char plane_letters[2][4] = {{' ', 'B', 'G', 'R'}, {' ', 'Y', 'M', 'C'}};

}  // namespace

// Frame 1 is time zero, and lower frames count as it. Frame 1538 at rate 25 gives f = 1537, so 61
// seconds and 12 frames: "01:01:12". Raising the rate to 1 avoids a division by zero.
std::string time_code(int frame, int rate) {
  if (rate < 1) rate = 1;
  int f = frame - 1;
  if (f < 0) f = 0;
  int seconds = f / rate;
  return format("%02d:%02d:%02d", seconds / 60, seconds % 60, f % rate);
}

std::string status_line(const status_fields &f) {
  // A direction outside the table reads as stopped, which has no letters.
  int dir = f.direction >= 0 && f.direction <= 2 ? f.direction : 0;
  std::string s = format("%s - %d %s%s %s", time_code(f.frame, f.rate).c_str(), f.frame,
                         f.real_time ? "T" : "", direction_texts[f.swing][dir], f.from_cache ? "Mem" : "Dsk");
  // The range appears only when in or out differs from the full start and end.
  if (f.in != f.start || f.out != f.end) s += format(" - [%d,%d]", f.in, f.out);
  return s;
}

std::string label_text(int view, int bump_source, int plane, bool cmy) {
  std::string text;
  if (view >= 0 && view <= 3) {
    text = plane_views[view];
  } else if (view == 5) {
    text = "Z buffer";
  } else if (view == 6) {
    text = "Luminance";
  } else if (view == 7 || view == 8) {
    const char *source = bump_source >= 0 && bump_source <= 6 ? bump_sources[bump_source] : "";
    text = view == 7 ? format("Inv %s", source) : source;
  }
  // The colour view leaves the text empty, so plane 3 alone gives "R control"; luminance with
  // plane 1 and cmy gives "Luminance - Y control".
  if (plane >= 1 && plane <= 3) {
    char letter = plane_letters[cmy][plane];
    text = text.empty() ? format("%c control", letter) : format("%s - %c control", text.c_str(), letter);
  }
  return text;
}

// Three forms and one reload give "PixVue: name:3 (2)" before the suffix. The suffix comes last,
// so an overlong name cuts it first.
std::string window_title(const std::string &name, const std::string &suffix, int form_count, int reloads) {
  if (reloads > 0) {
    if (form_count < 2) return format("PixVue: %s (%d)%s", name.c_str(), reloads + 1, suffix.c_str());
    return format("PixVue: %s:%d (%d)%s", name.c_str(), form_count, reloads + 1, suffix.c_str());
  }
  if (form_count < 2) return format("PixVue: %s%s", name.c_str(), suffix.c_str());
  return format("PixVue: %s:%d%s", name.c_str(), form_count, suffix.c_str());
}

std::string title_suffix(int width, int height, int magnification, int shrink) {
  return format(" - %dx%d - %d:%d", width, height, magnification, shrink);
}
