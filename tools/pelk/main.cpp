// pelk: converts one foreign image (a file or standard input) into one native image on standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "flib/access.h"
#include "flib/error.h"
#include "input.h"
#include "readers.h"
#include "write_native.h"

// Runs one conversion: parse the words, load and recognise the input, decode it to a picture,
// write that out. Returns 2 for a bad command line and 1 when loading, decoding or writing reports
// a failure. Messages go to standard error because standard output carries the image.
int main(int argc, char **argv) {
  fl_set_program_name(argv[0]);
  pelk::invocation inv = pelk::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!inv.ok) {
    std::fprintf(stderr, "pelk: %s\n%s", inv.problem.c_str(), pelk::usage_text);
    return 2;
  }
  std::string name = inv.file.empty() ? "stdin" : inv.file;
  pelk::set_input_name(name);
  // The reader is handed just the bytes and the limits, so the layer has to be set before it runs.
  if (!inv.layer.empty()) fl_set_exr_layer(inv.layer.c_str());
  pelk::input_bytes input;
  std::string problem;
  const pelk::limits lim;
  if (!input.load(inv.file, inv.hint, lim, problem)) {
    std::fprintf(stderr, "pelk: %s: %s\n", name.c_str(), problem.c_str());
    return 1;
  }
  std::span<const uint8_t> in = input.bytes();
  const pelk::reader_entry *reader = input.reader();
  pelk::picture pic;
  try {
    pic = reader->read(in, lim);
  } catch (const pelk::bad_input &e) {
    std::fprintf(stderr, "pelk: %s: %s\n", name.c_str(), e.what());
    return 1;
  }
  // The picture owns its samples, so the input can go before writing starts; the span "in" must
  // not be used after this.
  input.release();
  if (inv.verbose && pic.alpha && pic.straight) pic.notes.push_back("straight colour (not multiplied by alpha)");
  if (inv.verbose)
    for (const std::string &note : pic.notes) std::fprintf(stderr, "pelk: %s: %s\n", name.c_str(), note.c_str());
  if (pelk::write_native(pic, "stdout") != 0) {
    std::fprintf(stderr, "pelk: %s: cannot write the native image: (%d) %s\n", name.c_str(), fl_get_error(),
                 fl_error_text(fl_get_error()));
    return 1;
  }
  return 0;
}
