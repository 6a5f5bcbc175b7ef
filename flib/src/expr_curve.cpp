// `curve`: the value of a curve file at the current frame, read from the outside program merv and cached.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "expr_internal.h"
#include "flib/process.h"

namespace fl_expr_detail {
namespace {

constexpr size_t max_line = 254;

// Starts merv on the file and reads the first line of its output; false when it could not be started.
// merv gets an argument vector and the file as an open descriptor, so the name never reaches a shell.
bool read_merv_line(const std::string &file, float frame, std::string &line) {
  if (file.find('\0') != std::string::npos) return false;
  // Opened without waiting (a FIFO with no writer must not hang the run), then read normally by merv.
  int in = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    close(in);
    return false;
  }
  char frame_text[32];
  snprintf(frame_text, sizeof frame_text, "%.9g", static_cast<double>(frame));
  pid_t pid = fl_spawn_argv({"merv", "-f", frame_text}, in, fds[1]);
  close(in);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  char c;
  while (line.size() < max_line) {
    ssize_t n = read(fds[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n' || c == '\r') break;
    line.push_back(c);
  }
  close(fds[0]);
  fl_wait_child(pid);
  return true;
}

}  // namespace

float curve(std::string_view name) {
  std::string key = "$";
  key.append(name);
  entry &e = find_or_make(key);
  if (e.what == kind::variable) {
    e.what = kind::curve_cache;
    e.curve_has_frame = false;
  }
  if (e.what != kind::curve_cache) return 0;  // the host made that name something else
  float frame = frame_value();
  if (e.curve_has_frame && e.curve_frame == frame) return e.value;
  e.curve_frame = frame;
  e.curve_has_frame = true;
  std::string line;
  if (!read_merv_line(std::string(name), frame, line)) return 0;
  e.value = static_cast<float>(read_number(line.c_str(), nullptr));
  return e.value;
}

}  // namespace fl_expr_detail
