// Child processes through flib's process layer: captured runs with a deadline, logged tasks; and where the
// programs are.
#include "child_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Launches outside programs through flib and works out where they are. The finders return a path
// that can serve as the first word of the argument vector given to run_captured or spawn_logged.
// They accept a candidate only when it is a regular file this user may execute, and answer with an
// empty string when nothing fits.
bool executable(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

int exit_code_of(int wait_status) {
  return fl_exit_code(wait_status);
}

captured_run run_captured(const std::vector<std::string> &argv, double timeout_seconds,
                          const std::vector<std::string> &extra_env) {
  return fl_run_captured(argv, timeout_seconds, extra_env);
}

pid_t spawn_logged(const std::vector<std::string> &argv, int log_fd, std::string &error) {
  pid_t pid = fl_spawn_logged(argv, log_fd);
  if (pid < 0) error = std::strerror(errno);
  return pid;
}

std::string self_path() {
  char buffer[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  return std::string(buffer, size_t(n));
}

std::string find_on_path(const std::string &name) {
  // A name with a slash is already a path and is tested as it stands, without a search.
  if (name.find('/') != std::string::npos) return executable(name) ? name : "";
  const char *path = std::getenv("PATH");
  std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // The <= lets an empty last entry count: with "/bin:" start reaches 5, the list's size, and the
  // empty piece becomes ".".
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (executable(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

std::string find_suite_program(const std::string &name) {
  std::string self = self_path();
  if (size_t slash = self.rfind('/'); slash != std::string::npos) {
    std::string beside = self.substr(0, slash + 1) + name;
    if (executable(beside)) return beside;
  }
  return find_on_path(name);
}
