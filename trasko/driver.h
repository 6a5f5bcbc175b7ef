// The converter's run: names and sequences from the command line, one step per frame, the summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sequences.h"
#include "settings.h"

enum class names_outcome { ok, usage, same_name };

struct chosen_names {
  names_outcome outcome = names_outcome::usage;
  std::string input;
  std::string output;
};

using tty_test = bool (*)(const char *name);

// Input and output from the words after the options, with "stdin" / "stdout" filled in by the terminal
// rules; a defaulted standard stream that is a terminal gives usage.
chosen_names choose_names(const std::vector<std::string> &words, tty_test is_tty);

struct sequences {
  frame_list input;
  frame_list output;
  int64_t count = 0;            // frames converted: the shorter list's length
  bool lengths_differ = false;  // warn about it
  sequence_error error = sequence_error::none;
  std::string bad_text;  // the text that failed
};

// Fills in missing sequence texts (from each other, from FRAME, else "1") and reads them.
sequences set_up_sequences(const trasko_settings &settings, const char *frame_env);

std::string usage_line(const char *program);
std::string summary_line(int64_t count, int64_t errors);

// The name of a step's input or output: pipe names as they stand, others with the frame put in.
std::string step_name(const std::string &text, float frame);

// True when the output's data goes to standard output: by its name, or from the command of a pipe name.
bool writes_standard_output(const std::string &output_name);

class colour_step;
struct fl_image;
struct format_row;
namespace fl_movie {
class reader;
}

// Where a step's input comes from: a file by name, or the frame of a movie input (frame 1 its first).
struct step_input {
  std::string name;
  fl_movie::reader *movie = nullptr;
  float frame = 1;
};

// Opens a step's input for the given output row: the library's reader (or the movie's frame), the colour
// step when there is one, and the colour form the row's writer wants. Null when it could not be opened
// (said unless silent).
fl_image *open_step_input(const trasko_settings &settings, const char *program, colour_step *colour,
                          const step_input &in, const format_row &row);

// The whole program; returns only through fl_exit.
[[noreturn]] void run_trasko(int argc, char **argv);
