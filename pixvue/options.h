// The viewer's command line: grouped option letters, values in the same or the next word, clamps.
#pragma once

#include <string>
#include <vector>

#include "colour_view.h"
#include "viewer_state.h"

struct parsed_command_line {
  enum outcome_t { RUN, USAGE, HELP } outcome = RUN;
  std::vector<std::string> files;     // the words after the options
  std::vector<std::string> refusals;  // texts of the refused options, in order
  std::string rate_text;              // value of -r, empty without it
  colour_view_settings colour;        // -ocio, -cs, -display, -view, -e STOPS
};

// Parses the options into the settings (no clamps yet); the words left are the file arguments.
parsed_command_line parse_options(const std::vector<std::string> &args, viewer_state &st);
// Play rate of a -r text: "pal" 25, "film" 24, a positive integer, anything else 30; empty text 25.
int rate_from_text(const std::string &text);
// After parsing: lookup flag, rate, clamps, graphics root and project, search directories.
void settle_settings(viewer_state &st, const std::string &rate_text);
// "Usage: %s [options] files... " on standard error.
void print_usage(const char *program);
