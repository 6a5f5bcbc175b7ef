// Shared by the access layer's files: converter commands, how they are started, and the process-wide choices.
#pragma once

#include <string>
#include <vector>

#include "flib/image.h"

namespace fl_access {

// A converter command. Programs of the suite (pelk, trasko) are started from their words with an argument
// vector and looked up beside the running program first; a command of the user's own keeps the shell
// rules of fl_filter, and whatever this layer adds to it is passed as separate arguments or shell-quoted.
struct converter {
  std::string text;                // the command as shown ("pelk -s", "pelk -f tga", $ILICVT)
  std::string command;             // the user's own: the command text to run
  std::vector<std::string> words;  // the suite's own: every word, program first; the user's: added arguments
  bool ours = false;
};

// The input converter for a conversion: on the first of an open the override, else $ILICVT, else the
// default "pelk -s"; on a later one the default. Choosing the default sets the default-converter mark.
converter choose_input_converter(bool first);
bool default_converter_mark();
// True when the first conversion of an open would run a converter of the user's own ($ILICVT or the
// override command), which then reads every foreign format, OpenEXR too.
bool users_input_converter();
// Reads the OpenEXR file behind the image (from `start` on) in the library itself; 0 or 101 (the reader's
// complaint told on standard error, naming the file).
int read_exr(fl_image *img, int64_t start);
void set_current_input_converter(const std::string &text);

// The output converter: the override, else $ILOCVT; empty text when neither is set.
converter output_converter();
// The filter form of the converter for an output format word: "trasko -st <word>".
converter output_filter(const std::string &word);

unsigned image_options();

// Appends text to the command as written (for the "f <extension>" hint): `glued` goes onto the command's
// last word, `argument` becomes one further argument.
void append(converter &c, const std::string &glued, const std::string &argument);

// The argument vector that runs the converter with extra arguments. Empty when a program of the suite
// cannot be found.
std::vector<std::string> argument_vector(const converter &c, const std::vector<std::string> &extra);

enum class started { ok, not_found, failed, no_output };
// Puts the converter between the image's stream and the image (mode "r": the image reads its output;
// "w": the image writes its input). The image keeps its name and is not closed on failure.
started start_filter(fl_image *img, const std::vector<std::string> &argv, const char *mode);
// Re-points the image at the output of the command (its input is the process's own).
started start_reader(fl_image *img, const std::vector<std::string> &argv);

// The first output format word that the name has as extension, or null.
const char *output_word(const std::string &name);
// Puts the output filter or converter that the name asks for behind an image opened for writing; 0 or 111.
int attach_output(fl_image *img);

}  // namespace fl_access
