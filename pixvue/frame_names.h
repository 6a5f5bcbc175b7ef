// Frame names of animations (#, @ and period forms) and the detection of numbered files for a name.
#pragma once

#include <array>
#include <string>

// The file name of frame f of a pattern; width is the known padding (0 when unknown), pad is -p. Only
// marks in the file's own name count, not those in its folders.
std::string frame_file_name(const std::string &pattern, int frame, int width, bool pad);
// The name the converter and the image library give frame f of the same pattern (a run of '@' padded to
// its length, %03d, arithmetic around the mark), again with marks in the file's own name only. Used for
// files that such programs wrote when the viewer's own reading of the pattern names no file.
std::string library_frame_name(const std::string &pattern, int frame);

struct detected_sequence {
  bool found = false;
  int start = 0, end = 0, step = 1;
  int width = 0;        // padding width learnt from a number with a leading zero, else as given
  std::string pattern;  // the name to load: without its period, or with '#' (or '@') and the extension
  std::string extension;  // what follows the numbers of the files taken
  int left_out = 0;       // numbered files with other extensions
};
// Looks for files named <base><number><extension> for a name ending in a period, in the first five search
// directories in turn; the first directory with any number wins. The extension is the one that most
// numbered files have (on a tie, the lowest number's), and only files with that extension count (hd. finds
// hd.0001.iff ... hd.0060.iff).
detected_sequence detect_sequence(const std::string &name, const std::array<std::string, 6> &search_dirs,
                                  int known_width);
