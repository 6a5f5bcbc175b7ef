// progress.txt: "CHUNK TRY MADE SECONDS" lines, appended by the tasks.
#include "run_progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace {

std::string clock_text(double seconds) {
  long s = long(std::llround(std::max(0.0, std::min(seconds, 1e9))));
  char buffer[48];
  if (s >= 3600)
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld", s / 60, s % 60);
  return buffer;
}

}  // namespace

void record_progress(const run_record &run, int chunk, int attempt, int made, double seconds) {
  int fd = open((run.dir + "/progress.txt").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[96];
  int n = std::snprintf(line, sizeof line, "%d %d %d %.3f\n", chunk, attempt, made, seconds);
  ssize_t written = write(fd, line, size_t(n));
  (void)written;
  close(fd);
}

run_progress read_progress(const run_record &run) {
  run_progress p;
  std::string text;
  if (!read_file(run.dir + "/progress.txt", text)) return p;
  std::map<int, int> latest_try;
  for_each_line(text, [&](const std::string &line) {
    std::istringstream in(line);
    int chunk = 0, attempt = 0, made = 0;
    double seconds = 0;
    if (!(in >> chunk >> attempt >> made >> seconds) || made < 0 || made > 1000000 || !std::isfinite(seconds) ||
        seconds < 0)
      return true;  // a damaged line (a full disk) counts for nothing
    int before = p.made.count(chunk) ? p.made[chunk] : 0;
    if (attempt < latest_try[chunk]) return true;
    latest_try[chunk] = attempt;
    if (made > before) {
      p.task_seconds += seconds;
      p.frames_timed += made - before;
    }
    p.made[chunk] = made;
    return true;
  });
  for (auto &[chunk, made] : p.made) p.total_made += made;
  return p;
}

std::string timing_text(const run_record &run, const run_progress &progress, int asked) {
  const double elapsed = double(std::time(nullptr)) - std::strtod(run.field("started").c_str(), nullptr);
  std::string s = "elapsed " + clock_text(elapsed);
  if (progress.frames_timed <= 0) return s;
  const double per_frame = progress.task_seconds / progress.frames_timed;
  char figure[48];
  std::snprintf(figure, sizeof figure, "%.1f", per_frame);
  s += ", " + std::string(figure) + " s a frame";
  const int left = asked - progress.total_made;
  if (left > 0)
    s += ", about " + clock_text(left * per_frame / std::max(1, run.number("slots", 1))) + " left";
  return s;
}
