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
  note.clear();
  // trasko and pixvue number sequences with four digits (odd.0001.iff): a typed '#' stands for an unpadded
  // number, but where no such field is there and the four-digit one is, that sequence is meant.
  bool padded = false;
  std::string unpadded, used;
  for (auto [s, name] : {std::pair{&odd(), &odd_name}, std::pair{&even(), &even_name}}) {
    if (name->find('#') == std::string::npos || s->pattern != *name || s->padding != 0 ||
        file_exists(s->frame_name(0)))
      continue;
    CSequence four = *s;
    four.padding = 4;
    const std::string first = four.frame_name(0);
    if (!file_exists(first)) continue;
    unpadded += (unpadded.empty() ? "" : " or ") + s->frame_name(0);
    analyse_name_on_disk(*s, first);
    s->pattern = *name;  // the name as typed: a '#' in a folder name stays what it is
    used += (used.empty() ? "" : " and ") + first;
    padded = true;
  }
  if (!padded) return;
  note = "No field " + unpadded + "; the four-digit names " + used + " are used";
  if (out_name.find('#') != std::string::npos && output().pattern == out_name && output().padding == 0) {
    output().padding = 4;
    note += ", and the frames are written as " + output().frame_name(0);
  }
  note += ".\n";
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
  log = note;  // said once, at the run's start
  note.clear();
  refusal = check_run(walk_odd_, walk_even_, output());
  if (!refusal.empty()) {
    log += refusal + "\n";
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
  // Both sequences ended: the run is whole. Where one goes on, each of its fields left without a partner
  // leaves a frame unmade: the partners are named, as a gap in the middle is.
  const bool odd_there = !odd_name.empty() && file_exists(odd_name);
  const bool even_there = !even_name.empty() && file_exists(even_name);
  if (odd_there == even_there) return;
  const CSequence &going_on = odd_there ? walk_odd_ : walk_even_;
  CSequence ended = odd_there ? walk_even_ : walk_odd_;
  ended.end = 0;  // the names it would have gone on with
  for (int64_t i = frames;; i++) {
    const std::string there = going_on.frame_name(i), partner = ended.frame_name(i);
    if (there.empty() || partner.empty() || !file_exists(there)) break;
    log += missing_line(partner);
    failures++;
  }
}
