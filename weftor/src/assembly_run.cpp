// The run of a document: three sequences, one frame per step, the log and the frame count.
#include "assembly_run.h"

#include "field_assembly.h"
#include "rok_startup.h"
#include "run_check.h"
#include "sequence_files.h"

void assembly_run::set_from_names(const std::string &odd_name, const std::string &even_name,
                                  const std::string &out_name) {
  odd().is_output = even().is_output = 0;
  output().is_output = 1;
  analyse_name_on_disk(odd(), odd_name);
  analyse_name_on_disk(even(), even_name);
  analyse_name_on_disk(output(), out_name);
}

void assembly_run::reset() {
  for (CSequence &s : sequences) s.reset();
  running = false;
  frames = failures = 0;
}

bool assembly_run::start(const std::string &program_path) {
  log.clear();
  log_generation++;
  frames = failures = 0;
  output().end = 0;
  walk_odd_ = odd(), walk_even_ = even();
  for (CSequence *s : {&walk_odd_, &walk_even_}) {
    if (s->end > 0) continue;
    if (const std::optional<int32_t> last = last_frame_on_disk(*s)) s->end = *last;
  }
  refusal = check_run(walk_odd_, walk_even_, output());
  if (!refusal.empty()) {
    log = refusal + "\n";
    running = false;
    return false;
  }
  rok_startup(program_path);  // a failure is reported there; the frames then fail one by one
  running = true;
  return true;
}

std::string log_line(int result, const std::string &odd, const std::string &even) {
  switch (result) {
    case ASSEMBLED:
      return {};
    case EMPTY_IMAGE:
      return odd + " or " + even + " is an empty image.\n";
    case DIFFERENT_SIZES:
      return odd + " and " + even + " are different sizes.\n";
    case MISSING_FIELD:
      return missing_line(file_exists(odd) ? even : odd);
    default:
      return "Unknown failure assembling " + odd + " and " + even + "\n";
  }
}

std::string missing_line(const std::string &name) {
  return "Field " + name + " is missing.\n";
}

bool assembly_run::step() {
  if (!running) return false;
  const std::string odd_name = walk_odd_.frame_name(frames), even_name = walk_even_.frame_name(frames);
  const std::string out_name = output().frame_name(frames);
  // A field sequence without an end ends with its files: past the first frame, a missing file closes the run.
  auto ran_out = [&](const CSequence &s, const std::string &name) {
    return name.empty() || (frames > 0 && s.end <= 0 && !file_exists(name));
  };
  if (ran_out(walk_odd_, odd_name) || ran_out(walk_even_, even_name)) {
    finish(odd_name, even_name);
    return false;
  }
  const int result = assemble_frame(odd_name, even_name, out_name);
  if (result != ASSEMBLED) failures++;
  log += log_line(result, odd_name, even_name);
  frames++;
  return true;
}

void assembly_run::finish(const std::string &odd_name, const std::string &even_name) {
  running = false;
  // A sequence that reached its end closes the run as it should; a field whose file is not there while
  // its partner is leaves that frame unmade, which the run reports.
  if (odd_name.empty() || even_name.empty()) return;
  const bool odd_there = file_exists(odd_name), even_there = file_exists(even_name);
  if (odd_there == even_there) return;
  log += missing_line(odd_there ? even_name : odd_name);
  failures++;
}
