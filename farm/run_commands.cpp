// status, wait and cancel: they read the run folder (and ask Slurm whether its jobs still live), so they
// work from any shell while the run goes on.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "check.h"
#include "commands.h"
#include "local_engine.h"
#include "progress.h"
#include "run_folder.h"
#include "run_progress.h"
#include "run_state.h"
#include "slurm_engine.h"
#include "slurm_reasons.h"
#include "task_groups.h"
#include "tasks.h"

namespace {

bool open_run(const std::string &target, run_record &run) {
  std::string dir = find_run(target);
  std::string error;
  if (dir.empty()) {
    std::fprintf(stderr, "kovafarm: no run named %s (runs are in %s)\n", target.c_str(), runs_root().c_str());
    return false;
  }
  if (!load_run(dir, run, error)) {
    std::fprintf(stderr, "kovafarm: %s\n", error.c_str());
    return false;
  }
  return true;
}

// A run whose engine went away without its summary gets one now, from what is on disk.
int close_stopped_run(run_record &run, const std::string &state) {
  std::string error;
  load_run(run.dir, run, error);
  if (run.field("engine") != "local") record_slurm_endings(run);
  run_verdict verdict = check_run(run, true);
  return write_summary(run, verdict, state);
}

}  // namespace

int status_command(const std::string &target) {
  run_record run;
  if (!open_run(target, run)) return 2;
  int status = final_status(run);
  if (status >= 0) {
    std::string summary;
    read_file(run.dir + "/summary.txt", summary);
    std::fputs(summary.c_str(), stdout);
    return status;
  }
  run_progress progress = read_progress(run);
  run_verdict verdict = check_run(run, false, 0, &progress);
  progress.total_made = verdict.made;
  std::string state = engine_alive(run) ? "running" : "stopped without a summary";
  if (state == "running" && !run.field("after").empty() && progress.made.empty()) {
    run_record followed;
    std::string error;
    if (load_run(run.field("after"), followed, error) && final_status(followed) < 0)
      state = "waiting for run " + followed.id;
  }
  std::fputs(status_report(run, verdict, state).c_str(), stdout);
  std::printf("%s\n", timing_text(run, progress, verdict.asked).c_str());
  return 0;
}

int wait_command(const std::string &target) {
  run_record run;
  if (!open_run(target, run)) return 2;
  progress_bar bar;
  run_progress progress;
  double last_engine_look = 0;
  int quiet_looks = 0;
  for (;;) {
    int status = final_status(run);
    if (status >= 0) {
      bar.done();
      std::string summary;
      read_file(run.dir + "/summary.txt", summary);
      std::fputs(summary.c_str(), stdout);
      return status;
    }
    // Only the tasks' progress file is read while waiting: a look costs the same at any size.
    update_progress(run, progress);
    const int asked = run.number("frames");
    bar.show(progress.total_made, asked, timing_text(run, progress, asked));
    if (monotonic_seconds() - last_engine_look > 3) {
      last_engine_look = monotonic_seconds();
      // Two looks in a row, and the summary looked for again, before a run counts as abandoned.
      quiet_looks = engine_alive(run) ? 0 : quiet_looks + 1;
      if (quiet_looks >= 2 && final_status(run) < 0) {
        bar.done();
        std::string error;
        load_run(run.dir, run, error);
        close_stopped_run(run, "stopped");
        continue;
      }
    }
    nap(0.5);
  }
}

namespace {

// Cancels a local run: the engine first (it stops its tasks and writes the summary), then every task whose
// engine was killed. Returns what it ended.
std::vector<std::string> cancel_local(run_record &run) {
  std::vector<std::string> ended;
  long pid = 0;
  if (local_engine_alive(run, &pid) && pid > 0 && kill(pid_t(pid), SIGTERM) == 0) {
    ended.push_back("the local engine (process " + std::to_string(pid) + ")");
    for (int k = 0; k < 600 && final_status(run) < 0 && local_engine_alive(run, nullptr); ++k) nap(0.1);
  }
  std::string error;
  load_run(run.dir, run, error);
  for (std::string &group : end_task_groups(run)) ended.push_back(std::move(group));
  return ended;
}

}  // namespace

int cancel_command(const std::string &target) {
  run_record run;
  if (!open_run(target, run)) return 2;
  const bool local = run.field("engine") == "local";
  // A local run closed by "wait" after its engine was killed may still have tasks going.
  if (final_status(run) >= 0 && (!local || !has_task_groups_left(run))) {
    std::printf("kovafarm: run %s has already ended\n", run.id.c_str());
    return 0;
  }
  std::string error;
  write_file_atomic(run.dir + "/cancelled", "\n", error);
  if (local) {
    std::vector<std::string> ended = cancel_local(run);
    std::string said;
    for (const std::string &e : ended) said += (said.empty() ? "" : ", ") + e;
    std::printf("kovafarm: %s\n", ended.empty() ? ("nothing of run " + run.id + " was running").c_str()
                                                : ("ended " + said).c_str());
    if (final_status(run) < 0 || !ended.empty()) close_stopped_run(run, "cancelled");
  } else {
    cancel_jobs(run);
    // Tasks end on their signal; the summary then tells what was made.
    bool alive = true;
    for (int k = 0; k < 120 && jobs_alive(run, alive) && alive; ++k) nap(0.5);
    close_stopped_run(run, "cancelled");
  }
  std::string summary;
  read_file(run.dir + "/summary.txt", summary);
  std::fputs(summary.c_str(), stdout);
  return 0;
}
