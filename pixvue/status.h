// Texts the viewer shows: the window title, the label line of the view and the status line of animations.
#pragma once

#include <string>
#include <vector>

// "%02d:%02d:%02d": whole minutes, seconds within the minute and frames within the second of frame - 1.
std::string time_code(int frame, int rate);

struct status_fields {
  int frame = 1, rate = 25;
  bool real_time = false;
  int direction = 0;  // 0 stopped, 1 forward, 2 backward
  bool swing = false;
  bool from_cache = false;
  int in = 1, out = 1, start = 1, end = 1;
};
std::string status_line(const status_fields &f);

// Label of the view: plane and derived views, the bump views by their source, and the selected bitplane.
// view: 0 mask, 1..3 B/G/R plane, 4 colour, 5 Z, 6 luminance, 7 inverted bump, 8 bump; bump_source as the
// view numbers (0, 1, 2, 3, 5, 6); plane 0 none, 1..3 B/G/R (Y/M/C with cmy).
std::string label_text(int view, int bump_source, int plane, bool cmy);

// Window title: "PixVue: %s%s", with the form number when the file has two or more image forms, and with
// the reload count (shown plus one) for a reloaded single image.
std::string window_title(const std::string &name, const std::string &suffix, int form_count, int reloads);

// The title suffix " - %dx%d - %d:%d": the image's size, the magnification and the shrink factor.
std::string title_suffix(int width, int height, int magnification, int shrink);

// A message broken into lines no wider than `width` pixels (by `text_width`), at blanks where it can; a
// word wider than a line is cut. At least one line.
template <class Width>
std::vector<std::string> wrap_text(const std::string &text, int width, Width text_width);

template <class Width>
std::vector<std::string> wrap_text(const std::string &text, int width, Width text_width) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end < text.size() ? end + 1 : end;
    std::string joined = line.empty() ? word : line + " " + word;
    if (text_width(joined) <= width) {
      line = joined;
      continue;
    }
    if (!line.empty()) lines.push_back(line);
    line.clear();
    // A word wider than a line goes character by character.
    for (char c : word) {
      if (!line.empty() && text_width(line + c) > width) {
        lines.push_back(line);
        line.clear();
      }
      line += c;
    }
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}
