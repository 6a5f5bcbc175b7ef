// progress.txt: "CHUNK TRY MADE SECONDS" lines, appended by the tasks.
#include "run_progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Tasks append a line to progress.txt when a try begins and another when it ends, and readers add
// these up into counts and times. update_progress remembers how far it has read, so repeated looks
// at one run_progress cost only the new lines, while read_progress starts from nothing. For each
// chunk only the change in its made count is added, so retries do not count frames twice.
// timing_text turns the totals into seconds a frame and a guess at the time left.
std::string clock_text(double seconds) {
  long s = long(std::llround(std::max(0.0, std::min(seconds, 1e9))));
  char buffer[48];
  // 3725 seconds give "1:02:05" and 65 give "1:05".
  if (s >= 3600)
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld", s / 60, s % 60);
  return buffer;
}

}  // namespace

namespace {

void append_line(const run_record &run, const char *line, size_t size) {
  int fd = open((run.dir + "/progress.txt").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // A single appending write, so lines of tasks that end together do not overwrite each other. A
  // failure is dropped, and the task goes on without its progress line.
  ssize_t written = write(fd, line, size);
  (void)written;
  close(fd);
}

}  // namespace

void record_begin(const run_record &run, int chunk, int attempt) {
  char line[64];
  int n = std::snprintf(line, sizeof line, "%d %d begin\n", chunk, attempt);
  append_line(run, line, size_t(n));
}

void record_progress(const run_record &run, int chunk, int attempt, int status, int made, double seconds) {
  char line[128];
  // The order of the fields must match the sscanf in update_progress.
  int n = std::snprintf(line, sizeof line, "%d %d end %d %d %.3f\n", chunk, attempt, status, made, seconds);
  append_line(run, line, size_t(n));
}

void update_progress(const run_record &run, run_progress &p) {
  int fd = open((run.dir + "/progress.txt").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string text;
  char buffer[65536];
  for (;;) {
    // Reads from where the last look stopped, plus what this one has gathered.
    ssize_t n = pread(fd, buffer, sizeof buffer, off_t(p.offset + text.size()));
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  close(fd);
  // Only whole lines: a task may be writing the last one now.
  size_t whole = text.rfind('\n');
  // Without a whole line the offset stays, and the next look reads the same bytes again.
  if (whole == std::string::npos) return;
  text.resize(whole + 1);
  // If 30 new bytes have their last line end at position 24, the offset grows by 25 and the other
  // five wait.
  p.offset += text.size();
  for_each_line(text, [&](const std::string &line) {
    int chunk = 0, attempt = 0, status = 0, made = 0;
    double seconds = 0;
    char word[8] = "";
    // %7s leaves room for the closing zero in word. A begin line fills three fields, an end line
    // all six.
    int fields = std::sscanf(line.c_str(), "%d %d %7s %d %d %lf", &chunk, &attempt, word, &status, &made, &seconds);
    if (fields == 3 && std::string(word) == "begin") {
      if (attempt >= p.begun[chunk]) p.begun[chunk] = attempt;
      return true;
    }
    if (fields != 6 || std::string(word) != "end" || made < 0 || made > 1000000 || !std::isfinite(seconds) ||
        seconds < 0 || attempt < 1)
      return true;  // a damaged line (a full disk) counts for nothing
    auto &latest = p.ended[chunk];
    // A late line of an older try must not replace the result of a newer one.
    if (attempt < latest.first) return true;
    latest = {attempt, status};
    int &now = p.made[chunk];
    // Say try 1 made 6 frames in 60 s, and try 2 brings the chunk to 10 in 40 s: 4 more frames are
    // timed, 100 s for 10 in all. A try that adds none leaves the timing alone.
    if (made > now) {
      p.task_seconds += seconds;
      p.frames_timed += made - now;
    }
    // The difference may be negative: a chunk that falls from 10 made to 4 lowers the total by 6.
    p.total_made += made - now;
    now = made;
    return true;
  });
}

run_progress read_progress(const run_record &run) {
  run_progress p;
  update_progress(run, p);
  return p;
}

std::string timing_text(const run_record &run, const run_progress &progress, int asked) {
  const double elapsed = double(std::time(nullptr)) - std::strtod(run.field("started").c_str(), nullptr);
  std::string s = "elapsed " + clock_text(elapsed);
  // No frame is timed yet, so there is no average to divide out.
  if (progress.frames_timed <= 0) return s;
  const double per_frame = progress.task_seconds / progress.frames_timed;
  char figure[48];
  std::snprintf(figure, sizeof figure, "%.1f", per_frame);
  s += ", " + std::string(figure) + " s a frame";
  // With 20 frames left at 10 s each on 4 slots, the guess is 50 s, shown as "0:50". It takes all
  // slots to be busy until the end.
  const int left = asked - progress.total_made;
  if (left > 0)
    s += ", about " + clock_text(left * per_frame / std::max(1, run.number("slots", 1))) + " left";
  return s;
}
