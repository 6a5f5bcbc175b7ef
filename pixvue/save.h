// Saving the shown picture: the output name rules, the writing state, and writing through the viewer's own
// writer, directly or through the converter for a foreign format.
#pragma once

#include <cstdint>
#include <string>

struct save_state {
  std::string save_name;
  bool save_name_given = false;
  std::string format_word;  // from the save dialog's file type; empty for the viewer's own format
  bool save_animation = false;
  bool overwrite = false;  // F11
};
extern save_state sv;

struct name_inputs {
  int frame = 1;
  bool animation = false;
  bool pad = false;            // -p
  std::string first_dir;       // the first search directory
  std::string reload_name;     // the single image's own file
  std::string animation_name;  // the animation's name without its frame number
};
// The output name for the current frame, in order of precedence: the given save name, overwrite mode, the
// default pattern.
std::string output_name(const save_state &s, const name_inputs &in);

// Writes `pixels` (RGBA, row 0 at the bottom, width x height) under `name`, through the converter when a
// format word is given. The file appears under its name only when everything was written. Returns 0, or an
// error text (also for the message bar). Straight colour (from a file that recorded it) is recorded so in
// the file written, and the converter then writes each format in its own form.
std::string write_image_file(const std::string &name, const std::string &format_word, const uint8_t *rgba,
                             int width, int height, bool alpha, bool reverse_matte, bool straight = false);
