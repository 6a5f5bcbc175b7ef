// An output frame written under a temporary name in its folder and put in place only when it is complete.
#include "staged_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// The temporary file being written, for the signal handler: one frame is written at a time.
char pending_temp[PATH_MAX];
volatile sig_atomic_t has_pending = 0;

void remove_pending_and_end(int signal_number) {
  if (has_pending) ::unlink(pending_temp);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void set_pending(const std::string &temp) {
  has_pending = 0;
  if (temp.empty() || temp.size() >= sizeof pending_temp) return;
  std::memcpy(pending_temp, temp.c_str(), temp.size() + 1);
  has_pending = 1;
}

// Where the data of a name really goes: a symbolic link is followed, so that the link itself stays.
std::string final_target(const std::string &path) {
  struct stat st;
  char resolved[PATH_MAX];
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::realpath(path.c_str(), resolved))
    return resolved;
  return path;
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool staged_output::begin(const std::string &final_name) {
  discard();
  final_.clear();
  if (final_name.empty()) {
    errno = ENOENT;
    return false;
  }
  final_ = final_name;
  struct stat st;
  if (::stat(final_name.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return true;  // a device, a pipe (or a folder, which the writer refuses)
    mode_ = st.st_mode & 07777;
  } else {
    mode_ = new_file_mode();
  }
  const std::string target = final_target(final_name);
  const size_t slash = target.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // The temporary name keeps the extension, for whatever writer still looks at it; both parts are cut
  // so that the name stays within a folder entry's length.
  const size_t dot = base.find_last_of('.');
  std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
  if (ext.size() > 32) ext.clear();
  if (stem.size() > 160) stem.resize(160);
  std::string temp = dir + "." + stem + ".XXXXXX" + ext;
  const int fd = ::mkostemps(temp.data(), int(ext.size()), O_CLOEXEC);
  if (fd < 0) {
    final_.clear();
    return false;
  }
  ::close(fd);
  temp_ = temp;
  set_pending(temp_);
  final_ = target;
  return true;
}

bool staged_output::commit() {
  if (temp_.empty()) return true;
  bool ok = ::chmod(temp_.c_str(), mode_t(mode_)) == 0;
  // The data is on the disk before the name points at it, so a crash leaves the old frame or the new one.
  if (ok) {
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
  }
  ok = ok && ::rename(temp_.c_str(), final_.c_str()) == 0;
  if (ok) has_pending = 0;
  if (!ok) {
    const int e = errno;
    discard();
    errno = e;
    return false;
  }
  temp_.clear();
  return true;
}

void remove_staged_output_on_signals() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) {
    struct sigaction current {};
    // A signal the caller chose to ignore stays ignored.
    if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    std::signal(signal_number, remove_pending_and_end);
  }
}

void staged_output::discard() {
  has_pending = 0;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}
