// The run of a document: three sequences, one frame per step, the log and the frame count.
#include "assembly_run.h"

#include "field_assembly.h"
#include "rok_startup.h"

void assembly_run::set_from_names(const std::string &odd_name, const std::string &even_name,
                                  const std::string &out_name) {
  odd().is_output = even().is_output = 0;
  output().is_output = 1;
  odd().analyse_name(odd_name, file_exists);
  even().analyse_name(even_name, file_exists);
  output().analyse_name(out_name, file_exists);
}

void assembly_run::reset() {
  for (CSequence &s : sequences) s.reset();
  running = false;
  frames = failures = 0;
}

void assembly_run::start(const std::string &program_path) {
  rok_startup(program_path);  // a failure is reported there; the frames then fail one by one
  log.clear();
  running = true;
  output().end = 0;
  frames = failures = 0;
}

std::string log_line(int result, const std::string &odd, const std::string &even) {
  switch (result) {
    case ASSEMBLED:
      return {};
    case EMPTY_IMAGE:
      return odd + " or " + even + " is an empty image.\n";
    case DIFFERENT_SIZES:
      return odd + " and " + even + " are different sizes.\n";
    default:
      return "Unknown failure assembling " + odd + " and " + even + "\n";
  }
}

bool assembly_run::step() {
  if (!running) return false;
  const std::string odd_name = odd().frame_name(frames), even_name = even().frame_name(frames);
  const std::string out_name = output().frame_name(frames);
  // A field sequence without an end ends with its files: past the first frame, a missing file closes the run.
  auto ran_out = [&](const CSequence &s, const std::string &name) {
    return frames > 0 && s.end <= 0 && !file_exists(name);
  };
  if (odd_name.empty() || even_name.empty() || ran_out(odd(), odd_name) || ran_out(even(), even_name)) {
    running = false;
    return false;
  }
  const int result = assemble_frame(odd_name, even_name, out_name);
  if (result != ASSEMBLED) failures++;
  log += log_line(result, odd_name, even_name);
  frames++;
  return true;
}
