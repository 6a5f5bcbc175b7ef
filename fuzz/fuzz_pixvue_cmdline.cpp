// Fuzz target: the viewer's command line (grouped letters, values, -n ranges, -e exposure or entropy, the
// colour words) parsed and settled as at start-up, without loading anything.
#include <cstddef>
#include <cstdint>

#include "fuzz_argv.h"
#include "options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_argv a("pixvue", data, size);
  std::vector<std::string> args(a.words.begin() + 1, a.words.end());
  viewer_state st;
  parsed_command_line cl = parse_options(args, st);
  if (cl.outcome == parsed_command_line::RUN) settle_settings(st, cl.rate_text);
  return 0;
}
