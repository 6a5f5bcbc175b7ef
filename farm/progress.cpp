// Status lines and the terminal progress bar.
#include "progress.h"

#include <unistd.h>

#include <cstdio>

#include "retry.h"
#include "tasks.h"

namespace {

// Turns a verdict into the text report and draws the live bar. state_of sorts each chunk into one
// state, status_report adds up chunks and frames by it, and counts_line prints the totals. The
// enum's values index both the count arrays and state_names, so their order must stay the same.
// The bar works apart from this and keeps its own small state between calls.
enum chunk_state { state_done, state_running, state_pending, state_failed };
constexpr const char *state_names[] = {"done", "running", "pending", "failed"};

// A chunk is pending until its latest try begins; a try that began and has not ended runs only while the
// engine lives (after a cancel or a killed engine it failed).
chunk_state state_of(const chunk_verdict &c, bool engine_alive) {
  // Frames decide first: a chunk with all its frames counts as done even if its program exited
  // with an error.
  if (c.made == c.asked) return state_done;
  if (c.ended) return state_failed;
  if (!c.started) return engine_alive ? state_pending : state_failed;
  return engine_alive ? state_running : state_failed;
}

std::string counts_line(const char *what, const int counts[4]) {
  int total = counts[0] + counts[1] + counts[2] + counts[3];
  std::string s = std::string(what) + ": " + std::to_string(total) + " (";
  for (int k = 0; k < 4; ++k) s += (k ? ", " : "") + std::to_string(counts[k]) + " " + state_names[k];
  return s + ")\n";
}

}  // namespace

std::string status_report(const run_record &run, const run_verdict &verdict, const std::string &state) {
  // Whether the engine lives is read from the wording: a state text that begins with "stopped"
  // turns pending and running chunks into failed ones.
  const bool alive = state.rfind("stopped", 0) != 0;
  int chunks[4] = {0, 0, 0, 0}, frames[4] = {0, 0, 0, 0};
  std::string lines;
  const int tries_allowed = run_tries_allowed(run);
  int listed = 0;
  for (const chunk_verdict &c : verdict.chunks) {
    const chunk_row *row = find_chunk(run, c.index);
    const int tries = row ? row->tries : 0;
    chunk_state st = state_of(c, alive);
    ++chunks[st];
    frames[state_done] += c.made;
    // A running chunk with 7 of 10 frames adds 7 to done and 3 to running. For a done chunk the
    // difference is 0, so the slot chosen changes nothing.
    frames[st == state_done ? state_failed : st] += c.asked - c.made;
    if (st == state_done || st == state_pending) continue;
    // A large run lists its first chunks that need an eye, and how many more there are.
    if (++listed > 20) continue;
    lines += "  chunk " + std::to_string(c.index) + " (" + std::to_string(c.asked - c.made) + " of " +
             std::to_string(c.asked) + " frames to make) " + state_names[st] + " on try " +
             std::to_string(tries) + " of " + std::to_string(tries_allowed) +
             (c.ended     ? ", exit status " + std::to_string(c.status)
              : c.started ? ""
                          : ", never began") +
             (c.log.empty() ? "" : ", log " + c.log) + "\n";
  }
  std::string s =
      "run " + run.id + " (" + run.field("engine") + " engine, " + run.field("kind") + "): " + state + "\n";
  if (listed > 20) lines += "  and " + std::to_string(listed - 20) + " more chunks failed or running\n";
  return s + counts_line("frames", frames) + counts_line("chunks", chunks) + lines;
}

progress_bar::progress_bar() : terminal_(isatty(2) == 1) {}

void progress_bar::show(int made, int asked, const std::string &note) {
  if (!terminal_) return;
  double now = monotonic_seconds();
  if (drawn_ && now - last_ < 0.2) return;
  last_ = now;
  constexpr int width = 30;
  // 45 of 90 frames fill 15 of the 30 cells. made must not exceed asked, or width - filled below
  // turns negative and size_t makes it a huge length.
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
