// The application's output window feed: what the process writes to standard output and standard error still
// reaches the terminal, and each line is also handed to the interface on the main thread.
#include "output_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wx/app.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {
// One capture per process: it owns descriptors 1 and 2 while it runs.
struct capture_state {
  int saved[2] = {-1, -1};  // the original standard output and error
  int read_end[2] = {-1, -1};
  std::thread copier;
  std::function<void(const std::string &, bool)> deliver;
  bool running = false;
  std::atomic<bool> stopping{false};
};
capture_state state;

void write_all(int fd, const char *data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

void copy_loop() {
  std::string pending[2];
  pollfd fds[2] = {{state.read_end[0], POLLIN, 0}, {state.read_end[1], POLLIN, 0}};
  int open_ends = 2;
  char buf[4096];
  while (open_ends > 0) {
    // Once stopping, what is already written is drained; a child still holding the pipe does not keep us.
    int ready = poll(fds, 2, 100);
    if (ready == 0 && state.stopping) break;
    if (ready <= 0) continue;
    for (int s = 0; s < 2; ++s) {
      if (fds[s].fd < 0 || !(fds[s].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[s].fd, buf, sizeof buf);
      if (n <= 0) {
        fds[s].fd = -1;
        --open_ends;
        continue;
      }
      write_all(state.saved[s], buf, size_t(n));
      pending[s].append(buf, size_t(n));
      size_t end;
      while ((end = pending[s].find('\n')) != std::string::npos) {
        std::string line = pending[s].substr(0, end);
        pending[s].erase(0, end + 1);
        if (wxTheApp) wxTheApp->CallAfter([line, s] {
            if (state.deliver) state.deliver(line, s == 1);
          });
      }
    }
  }
}
}  // namespace

void output_capture::start(std::function<void(const std::string &, bool)> deliver) {
  if (state.running) return;
  int pipes[2][2];
  if (pipe2(pipes[0], O_CLOEXEC) != 0) return;
  if (pipe2(pipes[1], O_CLOEXEC) != 0) {
    close(pipes[0][0]);
    close(pipes[0][1]);
    return;
  }
  fflush(stdout);
  fflush(stderr);
  for (int s = 0; s < 2; ++s) {
    state.saved[s] = fcntl(s + 1, F_DUPFD_CLOEXEC, 3);
    state.read_end[s] = pipes[s][0];
    dup2(pipes[s][1], s + 1);
    close(pipes[s][1]);
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);  // lines reach the window as they are written
  state.deliver = std::move(deliver);
  state.running = true;
  state.copier = std::thread(copy_loop);
}

void output_capture::stop() {
  if (!state.running) return;
  fflush(stdout);
  fflush(stderr);
  for (int s = 0; s < 2; ++s) {
    dup2(state.saved[s], s + 1);  // closes the pipes' last write ends: the copier drains and ends
  }
  state.stopping = true;
  state.copier.join();
  state.stopping = false;
  for (int s = 0; s < 2; ++s) {
    close(state.saved[s]);
    close(state.read_end[s]);
    state.saved[s] = state.read_end[s] = -1;
  }
  state.deliver = nullptr;
  state.running = false;
}

bool output_capture::running() { return state.running; }
