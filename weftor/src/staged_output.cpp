// An output frame written under a temporary name in its folder and put in place only when it is complete.
#include "staged_output.h"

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

}  // namespace

bool staged_output::begin(const std::string &final_name) {
  discard();
  // The temporary name keeps the extension, for whatever writer still looks at it.
  if (!fl_stage_path(final_name, staged_, true)) return false;
  set_pending(staged_.temp);
  return true;
}

bool staged_output::commit() {
  if (staged_.temp.empty()) return true;
  // The data is on the disk before the name points at it, so a crash leaves the old frame or the new one.
  const bool ok = fl_stage_commit(staged_, true);
  has_pending = 0;
  return ok;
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
  fl_stage_discard(staged_);
}
