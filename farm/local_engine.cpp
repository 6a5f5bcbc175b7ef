// Local runs: up to as many tasks as slots at once, a check after each round, failed chunks again while
// tries are left. SIGINT/SIGTERM (or "kovafarm cancel") stop the tasks and end with the summary.
#include "local_engine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "check.h"
#include "child_process.h"
#include "follow_run.h"
#include "movie_task.h"
#include "progress.h"
#include "retry.h"
#include "run_state.h"
#include "tasks.h"

namespace {

// Runs a run's chunks as child processes on this machine. run_local takes the run's lock, waits
// for a followed run if there is one, then works in rounds: it fills the free slots, reaps what
// ended, and after each round lets chunks_to_retry pick from the check's verdict what goes again.
// The signal handler only sets stop_requested, which the loops poll, so the stopping, the last
// check and the summary happen in normal code. The lock file, held until run_local returns, is
// what local_engine_alive probes from another process.
volatile sig_atomic_t stop_requested = 0;

void on_stop(int sig) {
  stop_requested = sig;
}

// Stops every running task: its whole process group, politely first.
void stop_tasks(std::vector<running_task> &tasks, const run_record &run) {
  for (running_task &t : tasks) kill(-t.pid, SIGTERM);
  double deadline = monotonic_seconds() + 3;
  while (!tasks.empty()) {
    for (size_t k = 0; k < tasks.size();) {
      int ws;
      pid_t r = waitpid(tasks[k].pid, &ws, WNOHANG);
      // ECHILD means there is no such child left to wait for: the task still gets a record, as 128
      // + 15 = 143, and leaves the list, without which this loop would never end.
      if (r == tasks[k].pid || (r < 0 && errno == ECHILD)) {
        finish_chunk(run, tasks[k], r == tasks[k].pid ? exit_code_of(ws) : 128 + SIGTERM);
        tasks.erase(tasks.begin() + long(k));
      } else {
        ++k;
      }
    }
    if (monotonic_seconds() > deadline)
      for (running_task &t : tasks) kill(-t.pid, SIGKILL);
    nap(0.05);
  }
}

}  // namespace

// With 16 cores and 5 CPUs a task this gives 3 slots; with 4 cores and 8 CPUs the division gives 0
// and becomes 1. hardware_concurrency may return 0 when the count is unknown, hence the floor on
// cores.
int local_slots(int cpus) {
  int cores = int(std::thread::hardware_concurrency());
  if (cores < 1) cores = 1;
  return std::max(1, cores / std::max(1, cpus));
}

bool local_engine_alive(const run_record &run, long *pid) {
  int fd = open((run.dir + "/lock").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared lock is refused with EWOULDBLOCK while run_local holds its exclusive one. The kernel
  // drops a flock when its holder dies, so a killed engine does not look alive, whatever
  // engine.pid says.
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  if (held && pid) {
    std::string text;
    *pid = read_file(run.dir + "/engine.pid", text) ? std::atol(text.c_str()) : 0;
  }
  return held;
}

int run_local(run_record &run, const std::vector<int> &chunks) {
  std::string error;
  // Close-on-exec matters here: a flock lasts while any copy of the descriptor is open, so a task
  // that inherited it would keep the lock after the engine is gone.
  int lock = open((run.dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock >= 0) flock(lock, LOCK_EX);
  write_file_atomic(run.dir + "/engine.pid", std::to_string(getpid()) + "\n", error);

  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);

  // A run that follows another starts when that one has ended well.
  if (std::string after = run.field("after"); !after.empty()) {
    run_record followed;
    int status = load_run(after, followed, error) ? wait_for_followed(followed, &stop_requested) : 1;
    if (status != 0) {
      std::string state =
          status < 0 ? "cancelled"
                     : "not started (the run " + followed.id + " it follows ended with frames missing)";
      run_verdict none = check_run(run, false);
      int code = write_summary(run, none, state);
      std::fputs(summary_text(run, none, state).c_str(), stdout);
      if (lock >= 0) close(lock);
      return stop_requested == SIGINT ? 128 + SIGINT : code;
    }
  }
  const int slots = run.number("slots", 1);
  char host[256] = "this machine";
  gethostname(host, sizeof host - 1);
  progress_bar bar;
  std::vector<int> pending = chunks;
  if (pending.empty())
    for (const chunk_row &c : run.chunks) pending.push_back(c.index);
  std::vector<running_task> tasks;
  run_verdict verdict;
  std::string state = "finished";

  while (!pending.empty() && !stop_requested) {
    size_t next = 0;
    double last_look = 0;
    while ((next < pending.size() || !tasks.empty()) && !stop_requested) {
      while (tasks.size() < size_t(slots) && next < pending.size()) {
        chunk_row *c = find_chunk(run, pending[next++]);
        // The try is counted and saved before the start, so a chunk that cannot start uses up its
        // tries too instead of coming back round after round.
        ++c->tries;
        save_chunks(run, error);
        running_task t = start_chunk(run, *c, c->tries, std::string("local on ") + host, error);
        if (t.pid < 0)
          std::fprintf(stderr, "kovafarm: chunk %d: %s\n", c->index, error.c_str());
        else
          tasks.push_back(t);
      }
      for (size_t k = 0; k < tasks.size();) {
        int ws;
        if (waitpid(tasks[k].pid, &ws, WNOHANG) == tasks[k].pid) {
          finish_chunk(run, tasks[k], exit_code_of(ws));
          tasks.erase(tasks.begin() + long(k));
        } else {
          ++k;
        }
      }
      if (monotonic_seconds() - last_look > 0.5) {
        last_look = monotonic_seconds();
        run_progress progress = read_progress(run);
        run_verdict now = check_run(run, false, 0, &progress);
        progress.total_made = now.made;
        bar.show(
            now.made, now.asked,
            "(" + std::to_string(tasks.size()) + " running, " + timing_text(run, progress, now.asked) + ")");
      }
      nap(0.05);
    }
    if (stop_requested) break;
    // No task runs any more at this point, as chunks_to_retry needs: it deletes partial files of
    // the run's names.
    verdict = check_run(run, true);
    pending = chunks_to_retry(run, verdict);
  }
  if (stop_requested) {
    // The tasks end before the last check below, so no chunk still writes while frames are
    // counted.
    stop_tasks(tasks, run);
    state = "cancelled";
  }
  bar.done();
  verdict = check_run(run, true);
  // The movie is the run's last task, once every frame is there.
  if (!stop_requested && !run.field("movie").empty() && verdict.made == verdict.asked) {
    std::printf("kovafarm: run %s: writing the movie %s\n", run.id.c_str(), run.field("movie").c_str());
    std::fflush(stdout);
    run_movie_task(run, std::string("local on ") + host, &stop_requested);
    if (stop_requested) state = "cancelled";
    verdict = check_run(run, true);
  }
  int status = write_summary(run, verdict, state);
  std::fputs(summary_text(run, verdict, state).c_str(), stdout);
  std::fflush(stdout);
  if (lock >= 0) close(lock);
  // Ctrl-C is the user's own stop, told apart from frames missing as shells do.
  return stop_requested == SIGINT ? 128 + SIGINT : status;
}
