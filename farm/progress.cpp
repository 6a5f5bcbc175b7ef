// Status lines and the terminal progress bar.
#include "progress.h"

#include <unistd.h>

#include <cstdio>

#include "tasks.h"

std::string status_report(const run_record &run, const run_verdict &verdict, const std::string &state) {
  int done = 0, running = 0, waiting = 0, failed = 0;
  std::string failures;
  const int tries_allowed = 1 + run.number("retries");
  for (const chunk_verdict &c : verdict.chunks) {
    int tries = 0;
    for (const chunk_row &row : run.chunks)
      if (row.index == c.index) tries = row.tries;
    if (c.made == c.asked) {
      ++done;
    } else if (tries == 0) {
      ++waiting;
    } else if (!c.ended) {
      ++running;
    } else {
      ++failed;
      failures += "  chunk " + std::to_string(c.index) + " (" + std::to_string(c.asked - c.made) + " of " +
                  std::to_string(c.asked) + " frames missing) failed on try " + std::to_string(tries) +
                  " of " + std::to_string(tries_allowed) + ", exit status " + std::to_string(c.status) +
                  ", log " + c.log + "\n";
    }
  }
  std::string s =
      "run " + run.id + " (" + run.field("engine") + " engine, " + run.field("kind") + "): " + state + "\n";
  s += "frames: " + std::to_string(verdict.made) + " of " + std::to_string(verdict.asked) + " made\n";
  s += "chunks: " + std::to_string(verdict.chunks.size()) + " (" + std::to_string(done) + " done, " +
       std::to_string(running) + " running, " + std::to_string(waiting) + " waiting, " +
       std::to_string(failed) + " failed)\n";
  return s + failures;
}

progress_bar::progress_bar() : terminal_(isatty(2) == 1) {}

void progress_bar::show(int made, int asked, const std::string &note) {
  if (!terminal_) return;
  double now = monotonic_seconds();
  if (drawn_ && now - last_ < 0.2) return;
  last_ = now;
  constexpr int width = 30;
  int filled = asked > 0 ? made * width / asked : 0;
  std::string bar(size_t(filled), '#');
  bar += std::string(size_t(width - filled), '-');
  std::fprintf(stderr, "\r[%s] %d/%d frames %s\033[K", bar.c_str(), made, asked, note.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void progress_bar::done() {
  if (terminal_ && drawn_) std::fputs("\n", stderr);
  drawn_ = false;
}
