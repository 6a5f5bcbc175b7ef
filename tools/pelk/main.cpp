// pelk: converts one foreign image (a file or standard input) into one native image on standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "flib/error.h"
#include "input.h"
#include "readers.h"
#include "write_native.h"

int main(int argc, char **argv) {
  fl_set_program_name(argv[0]);
  pelk::invocation inv = pelk::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (!inv.ok) {
    std::fprintf(stderr, "pelk: %s\n%s", inv.problem.c_str(), pelk::usage_text);
    return 2;
  }
  std::string name = inv.file.empty() ? "stdin" : inv.file;
  pelk::input_bytes input;
  std::string problem;
  if (!input.load(inv.file, problem)) {
    std::fprintf(stderr, "pelk: %s: %s\n", name.c_str(), problem.c_str());
    return 1;
  }
  std::span<const uint8_t> in = input.bytes();
  if (in.empty()) {
    std::fprintf(stderr, "pelk: %s: empty input\n", name.c_str());
    return 1;
  }
  const pelk::reader_entry *reader = pelk::recognise(in, inv.hint);
  if (!reader) {
    std::fprintf(stderr, "pelk: %s: unknown image format\n", name.c_str());
    return 1;
  }
  pelk::picture pic;
  try {
    pic = reader->read(in, pelk::limits{});
  } catch (const pelk::bad_input &e) {
    std::fprintf(stderr, "pelk: %s: %s\n", name.c_str(), e.what());
    return 1;
  }
  input.release();
  if (pelk::write_native(pic, "stdout") != 0) {
    std::fprintf(stderr, "pelk: %s: cannot write the native image: (%d) %s\n", name.c_str(), fl_get_error(),
                 fl_error_text(fl_get_error()));
    return 1;
  }
  return 0;
}
