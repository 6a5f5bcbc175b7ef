// Fuzzes the reader of a run folder: the settings, the chunk table, the naming report, the tasks' progress
// and the job list, then everything status and the summary make of them; the same bytes also as scontrol's
// records and a task's Slurm output. The input holds the five files one after another, split at NUL bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "check.h"
#include "image_names.h"
#include "progress.h"
#include "run_folder.h"
#include "run_progress.h"
#include "slurm_limits.h"
#include "slurm_reasons.h"

namespace {

const std::string &folder() {
  static const std::string dir = [] {
    char templ[] = "/tmp/fuzz_kovafarm_runXXXXXX";
    std::string root = mkdtemp(templ) ? templ : "/tmp";
    std::string run = root + "/shot-1";
    mkdir(run.c_str(), 0777);
    for (const char *sub : {"/exit", "/logs", "/argv"}) mkdir((run + sub).c_str(), 0777);
    return run;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const char *const files[] = {"run.txt", "chunks.txt", "naming.txt", "progress.txt", "jobs.txt"};
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && parts.size() < 5)
      parts.emplace_back();
    else
      parts.back() += char(data[i]);
  }
  const std::string &dir = folder();
  std::string error;
  for (size_t k = 0; k < 5; ++k) {
    const std::string path = dir + "/" + files[k];
    if (k < parts.size())
      write_file_atomic(path, parts[k], error);
    else
      unlink(path.c_str());
  }

  // The same bytes as Slurm's own texts: scontrol's partition and node records, a task's Slurm output.
  if (parts.size() >= 2)
    impossible_request(parts[0], parts[1], parts.size() > 2 ? parts[2] : "", 4, "2G", "1:00:00");
  ending_in_slurm_output(parts.back());
  run_record run;
  if (!load_run(dir, run, error)) return 0;
  // Where logs and outputs are looked for stays inside the scratch folder.
  run.fields["logs"] = dir + "/logs";
  run.fields["cwd"] = dir;
  render_naming naming;
  if (run_naming(run, naming, error))
    for (size_t i = 0; i < 4; ++i) frame_images(naming, dir, double(i) * 1.5 - 2, i);
  run_progress progress = read_progress(run);
  run_verdict verdict = check_run(run, false, 0, &progress);
  status_report(run, verdict, "running");
  timing_text(run, progress, verdict.asked);
  summary_text(run, check_run(run, false), "finished");
  for (const chunk_row &c : run.chunks) {
    find_chunk(run, c.index);
    task_job_id(run, c.index, c.tries);
  }
  return 0;
}
