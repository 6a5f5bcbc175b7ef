// Frame names of animations (#, @ and period forms) and the detection of numbered files for a name.
#pragma once

#include <array>
#include <string>

// The file name of frame f of a pattern; width is the known padding (0 when unknown), pad is -p.
std::string frame_file_name(const std::string &pattern, int frame, int width, bool pad);

struct detected_sequence {
  bool found = false;
  int start = 0, end = 0, step = 1;
  int width = 0;        // padding width learnt from a number with a leading zero, else as given
  std::string pattern;  // the name to load: without its period, or with '#' (or '@') and the extension
};
// Looks for files named <base><number><extension> for a name ending in a period, in the first five search
// directories in turn; the first directory with any number wins. The extension is that of the lowest
// number's file, and only files with that extension count (hd. finds hd.0001.iff ... hd.0060.iff).
detected_sequence detect_sequence(const std::string &name, const std::array<std::string, 6> &search_dirs,
                                  int known_width);
