// Fuzzes trasko's command line: the option scanner, sequence texts, frame names, the format choice and the
// movie words (codec, rate, timecode, H.264 settings).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver.h"
#include "flib/access.h"
#include "formats.h"
#include "movie/movie_plan.h"
#include "fuzz_argv.h"
#include "options.h"
#include "sequences.h"

namespace {

bool no_terminal(const char *) {
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Words are separated by NUL bytes, as in an argument vector; the first is the program name.
  fuzz_argv args("trasko", data, size);

  const command_line line = parse_command_line(args.argc(), args.argv.data());
  if (line.kind != command_kind::convert) return 0;
  const chosen_names names = choose_names(line.names, no_terminal);
  const sequences seq = set_up_sequences(line.settings, args.words.back().c_str());
  if (seq.error == sequence_error::none) {
    // A few frames from each end are enough to walk every range.
    for (int64_t i : {int64_t{0}, seq.count / 2, seq.count - 1}) {
      if (i < 0 || i >= seq.count) continue;
      const std::string in = step_name(names.input, seq.input.at(i));
      const std::string out = step_name(names.output, seq.output.at(i));
      choose_format(out, line.settings.output_format);
      (void)in;
    }
  }
  std::string problem;
  for (const char *container : {"mov", "mp4"}) plan_movie(line.settings, container, problem);
  for (const std::string &w : args.words) {
    fl_frame_string(w.c_str(), 12.5f);
    frame_rate rate;
    if (parse_frame_rate(w, rate)) valid_timecode(w, rate);
    valid_timecode(w, frame_rate{30000, 1001});
  }
  return 0;
}
