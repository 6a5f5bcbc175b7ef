// Child processes: starting commands, pipe streams, and filters with their feeder and drain threads.
#include "flib/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>
#include <thread>

#include "flib/chunk.h"
#include "flib/error.h"
#include "flib/process_run.h"
#include "stream_internal.h"

// Starts child processes and ties them to library streams through pipes. Each start ends in
// spawn_vector, which arranges the standard handles, signals and environment. A popen stream is
// re-pointed at one end of a new pipe; a filter puts the child between a stream and its old source
// or destination, either by handing over the file descriptor or through a second pipe served by a
// thread. The captured run collects both outputs and waits for its child itself, while the other
// ways leave the pid with the stream or the caller, to be waited for later.
extern char **environ;

namespace {

constexpr size_t piece = 512;

// Writing into a pipe whose reader has gone must give EPIPE (error 40), not kill the process.
void ignore_broken_pipes() {
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction old;
  sigaction(SIGPIPE, nullptr, &old);
  // Only the default action is replaced, so a handler the program installed stays in force.
  if (old.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

bool needs_shell(const char *command) {
  if (strpbrk(command, "<>|")) return true;
  // These are prefix comparisons without regard to case, so "dirname x" goes to the shell as well.
  return strncasecmp(command, "more", 4) == 0 || strncasecmp(command, "dir", 3) == 0;
}

// Splits at white space only and gives quotes no meaning: prog "a b" becomes three words.
// Arguments that contain spaces need the argv forms.
std::vector<std::string> split_words(const char *command) {
  std::vector<std::string> words;
  std::istringstream in(command);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// How a child starts beyond its standard handles.
struct spawn_extras {
  bool own_group = false;               // a process group of its own, every signal at its default, none blocked
  const std::vector<std::string> *env = nullptr;  // added to the environment
};

// Returns the pid, or -1 with the system error set. A negative descriptor leaves the child with
// this process's own handle, except that fl_no_input gives it /dev/null. The caller's descriptors
// stay open and remain the caller's to close.
pid_t spawn_vector(const std::vector<std::string> &argv, int in_fd, int out_fd, int err_fd = -1,
                   const spawn_extras &extras = {}) {
  if (argv.empty()) {
    fl_set_system_error(ENOENT);
    return -1;
  }
  ignore_broken_pipes();
  std::vector<char *> args;
  // The pointers borrow the strings of argv, which must stay alive until the spawn call returns.
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char *> env;
  if (extras.env) {
    for (char **e = environ; *e; ++e) env.push_back(*e);
    for (const std::string &e : *extras.env) env.push_back(const_cast<char *>(e.c_str()));
    env.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Move the handles out of the way of 0, 1 and 2 first, so that swapping them cannot clobber any.
  int in_tmp = in_fd >= 0 && in_fd != 0 ? fcntl(in_fd, F_DUPFD_CLOEXEC, 3) : in_fd;
  int out_tmp = out_fd >= 0 && out_fd != 1 ? fcntl(out_fd, F_DUPFD_CLOEXEC, 3) : out_fd;
  int err_tmp = err_fd >= 0 && err_fd != 2 ? fcntl(err_fd, F_DUPFD_CLOEXEC, 3) : err_fd;
  if (in_fd == fl_no_input) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // With in_fd 1 and out_fd 0, copies such as 5 and 6 are made, then 5 goes to 0 and 6 to 1;
  // working directly, the first step would overwrite the output handle. The copies close at exec,
  // but the dup2 targets stay open.
  if (in_tmp >= 0 && in_tmp != 0) posix_spawn_file_actions_adddup2(&actions, in_tmp, 0);
  if (out_tmp >= 0 && out_tmp != 1) posix_spawn_file_actions_adddup2(&actions, out_tmp, 1);
  if (err_tmp >= 0 && err_tmp != 2) posix_spawn_file_actions_adddup2(&actions, err_tmp, 2);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigemptyset(&none);
  // An ignored signal stays ignored across exec, so without this the child would inherit the
  // SIGPIPE setting made by ignore_broken_pipes.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (extras.own_group) {
    // Stopping the group stops what the child started too.
    sigfillset(&defaults);
    // Group 0 means a new group numbered by the child's own pid, so a signal sent to -pid reaches
    // all of it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    flags |= POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK;
  }
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid;
  int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), extras.env ? env.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (in_tmp >= 0 && in_tmp != in_fd) close(in_tmp);
  if (out_tmp >= 0 && out_tmp != out_fd) close(out_tmp);
  if (err_tmp >= 0 && err_tmp != err_fd) close(err_tmp);
  // posix_spawnp returns the error number itself instead of reporting it through errno.
  if (rc != 0) {
    fl_set_system_error(rc);
    return -1;
  }
  return pid;
}

pid_t start(const char *command, const std::vector<std::string> *argv, int in_fd, int out_fd) {
  return argv ? fl_spawn_argv(*argv, in_fd, out_fd) : fl_spawn(command, in_fd, out_fd);
}

bool make_pipe(int fds[2]) {
  // Close-on-exec keeps unrelated children from inheriting a write end, which would hold back the
  // end of file from the reader.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    fl_set_system_error(errno);
    return false;
  }
  return true;
}

// A pipe may take only part of the data, so writing goes on from where the last call stopped.
// False means the reader has gone or the write failed.
bool write_all(int fd, const uint8_t *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Copies the source stream into the child's input, then closes the pipe so that the child sees the end.
void feed(fl_stream *source, int fd) {
  uint8_t buf[piece];
  for (;;) {
    int64_t got = fl_read(source, buf, piece);
    if (got <= 0 || !write_all(fd, buf, size_t(got))) break;
  }
  close(fd);
  fl_close(source);
}

// Copies the child's output to the destination stream, then closes it (which completes a temporary copy).
void drain(fl_stream *dest, int fd) {
  uint8_t buf[piece];
  for (;;) {
    ssize_t r = read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    // A failed write still leads to the close below, so a child that goes on writing gets SIGPIPE
    // instead of blocking on a full pipe.
    if (fl_write(dest, buf, r) != r) break;
  }
  close(fd);
  fl_close(dest);
}

// Re-points the stream at this process's end of the pipe and keeps the child in it.
int adopt(fl_stream *s, int our_end, pid_t pid, const char *mode, const std::string &keep_name) {
  // The descriptor is passed on as a name, "fd:7" for descriptor 7; the stream's visible name is
  // put back once re-pointing has worked.
  std::string fd_name = "fd:" + std::to_string(our_end);
  // The descriptor must not leak into later children.
  fcntl(our_end, F_SETFD, FD_CLOEXEC);
  // A child the stream already had (a pipe that is now filtered) may only end after the new one has
  // taken all its data: it is waited for when the stream closes, never while re-pointing.
  std::vector<pid_t> waiting = std::move(s->earlier_children);
  s->earlier_children.clear();
  if (s->child > 0) waiting.push_back(s->child);
  s->child = -1;
  int e = fl_repoint(s, fd_name, mode);
  // Restored before the error check, so that no pid is lost when re-pointing fails.
  s->earlier_children = std::move(waiting);
  s->child = pid;
  if (e) {
    fl_set_system_error(errno ? errno : EPIPE);
    return FL_SYSTEM;
  }
  s->name = keep_name;
  return 0;
}

void drop_chunk_state(fl_stream *s) {
  fl_drop_levels(s);
  s->root.id = 0;
  s->root.consumed = 0;
}

}  // namespace

pid_t fl_spawn(const char *command, int in_fd, int out_fd) {
  if (!command || !*command) {
    fl_set_system_error(ENOENT);
    return -1;
  }
  if (needs_shell(command)) return spawn_vector({"/bin/sh", "-c", command}, in_fd, out_fd);
  // A command of nothing but blanks gives no words, which spawn_vector reports as ENOENT.
  return spawn_vector(split_words(command), in_fd, out_fd);
}

pid_t fl_spawn_argv(const std::vector<std::string> &argv, int in_fd, int out_fd, int err_fd) {
  return spawn_vector(argv, in_fd, out_fd, err_fd);
}

// Follows the shell's convention: a child killed by SIGKILL (9) gives 137. A status that is
// neither an exit nor a signal gives -1.
int fl_exit_code(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

// Output and errors share the log, input is empty, and the child leads its own group so that it
// can be stopped with its descendants. The caller has to wait for it.
pid_t fl_spawn_logged(const std::vector<std::string> &argv, int log_fd) {
  return spawn_vector(argv, fl_no_input, log_fd, log_fd, spawn_extras{true, nullptr});
}

fl_captured fl_run_captured(const std::vector<std::string> &argv, double timeout_seconds,
                            const std::vector<std::string> &extra_env) {
  fl_captured r;
  int out[2], err[2];
  if (!make_pipe(out)) return r.error = std::strerror(errno), r;
  if (!make_pipe(err)) {
    close(out[0]), close(out[1]);
    return r.error = std::strerror(errno), r;
  }
  pid_t pid = spawn_vector(argv, fl_no_input, out[1], err[1], spawn_extras{false, &extra_env});
  // Saved now because the close calls below may change errno.
  const int spawn_error = errno;
  // While this process held the write ends, read would never report the end and each run would
  // last until the deadline.
  close(out[1]), close(err[1]);
  if (pid < 0) {
    close(out[0]), close(err[0]);
    r.error = argv.empty() ? "no program" : std::strerror(spawn_error);
    return r;
  }
  r.started = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string *into[2] = {&r.out, &r.err};
  int open_count = 2;
  while (open_count > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Time left is cut to whole milliseconds, so anything under one counts as expired, and a
    // timeout of 0 kills the child at once.
    if (left.count() <= 0) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, int(std::min<long long>(left.count(), INT_MAX))) < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      // Beyond the limit, data is still read but dropped, so the child does not block on a full
      // pipe. The size is tested before appending, so a string can pass 4 MiB by up to 4095 bytes.
      if (n > 0) {
        // A chatty program cannot make us hold more than a few megabytes.
        if (into[k]->size() < (4u << 20)) into[k]->append(buffer, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[k].fd);
        // poll passes over negative descriptors, so the other pipe can go on alone.
        fds[k].fd = -1;
        --open_count;
      }
    }
  }
  for (pollfd &p : fds)
    if (p.fd >= 0) close(p.fd);
  int ws = 0;
  // The child is reaped after a timeout too, when its status normally becomes 137.
  while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
  }
  r.status = fl_exit_code(ws);
  return r;
}

int fl_wait_child(pid_t pid) {
  int status;
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
}

// When reading, the child writes into the pipe and shares this process's input; when writing, it
// reads from the pipe and shares this process's output.
int fl_popen_into(fl_stream *s, const char *command, const std::vector<std::string> *argv, const char *mode,
                  std::string keep_name) {
  int fds[2];
  if (!make_pipe(fds)) return FL_SYSTEM;
  bool reading = mode[0] == 'r';
  pid_t pid = reading ? start(command, argv, 0, fds[1]) : start(command, argv, fds[0], 1);
  int ours = reading ? fds[0] : fds[1];
  // Only the child may hold its end: a copy left open here would hide the end of its output, or
  // the broken pipe once it has stopped reading.
  close(reading ? fds[1] : fds[0]);
  if (pid < 0) {
    int e = errno;
    close(ours);
    fl_set_system_error(e);
    return FL_SYSTEM;
  }
  drop_chunk_state(s);
  return adopt(s, ours, pid, mode, keep_name);
}

// Puts a child between the stream and its present data, leaving the caller's stream object in
// place. The descriptor is handed over where possible; memory, sequential input and saved output
// go through a second pipe and a thread.
int fl_filter_into(fl_stream *s, const char *command, const std::vector<std::string> *argv, const char *mode,
                   std::string keep_name) {
  int fds[2];
  if (!make_pipe(fds)) return FL_SYSTEM;
  bool reading = mode[0] == 'r';
  bool memory = s->flags() & FL_F_MEMORY;
  bool sequential = s->flags() & FL_F_SEQUENTIAL;
  pid_t pid = -1;
  int ours = reading ? fds[0] : fds[1];
  int theirs = reading ? fds[1] : fds[0];

  if (reading && !memory && !sequential && s->file) {
    // A seekable source is handed over directly, positioned where the stream stands.
    int fd = fileno(s->file);
    fflush(s->file);
    // The child shares the file offset, which buffering may have moved ahead: with 4096 bytes
    // fetched but only 100 consumed, the child must start at 100.
    lseek(fd, off_t(s->pos()), SEEK_SET);
    pid = start(command, argv, fd, theirs);
  } else if (!reading && !memory && !s->saved_output && s->file) {
    int fd = fileno(s->file);
    // Bytes still buffered must reach the file before the child's output follows them.
    fflush(s->file);
    if (!sequential) lseek(fd, off_t(s->pos()), SEEK_SET);
    pid = start(command, argv, theirs, fd);
  } else {
    int extra[2];
    if (!make_pipe(extra)) {
      close(fds[0]);
      close(fds[1]);
      return FL_SYSTEM;
    }
    if (reading) {
      pid = start(command, argv, extra[0], theirs);
      close(extra[0]);
      if (pid >= 0) {
        // The old source now belongs to the feeder thread, which closes it, so the stream itself
        // can be re-pointed meanwhile.
        fl_stream *source = fl_detach_underlying(s);
        int feed_fd = extra[1];
        std::thread(feed, source, feed_fd).detach();
      } else {
        close(extra[1]);
      }
    } else {
      pid = start(command, argv, theirs, extra[1]);
      // Once the child holds the only write end, drain sees the end of data when the child
      // finishes.
      close(extra[1]);
      if (pid >= 0) {
        fl_stream *dest = fl_detach_underlying(s);
        int drain_fd = extra[0];
        close(theirs);
        drop_chunk_state(s);
        int e = adopt(s, ours, pid, mode, keep_name);
        // Started even if adopt failed, since drain is what closes dest and drain_fd. Unlike the
        // feeder it is kept joinable, because the output is complete only when drain has ended.
        s->copier = std::thread(drain, dest, drain_fd);
        return e;
      }
      close(extra[0]);
    }
  }
  close(theirs);
  if (pid < 0) {
    int e = errno;
    close(ours);
    fl_set_system_error(e);
    return FL_SYSTEM;
  }
  drop_chunk_state(s);
  return adopt(s, ours, pid, mode, keep_name);
}

namespace {

fl_stream *public_form(const char *command, const std::vector<std::string> *argv, const char *mode, fl_stream *s,
                       bool filter) {
  if (!mode || (mode[0] != 'r' && mode[0] != 'w')) {
    fl_set_error(FL_BAD_MODE);
    return nullptr;
  }
  // A pipe can be opened without a stream, and one is then created; a filter needs an existing
  // stream to work on.
  if (!s && filter) {
    fl_set_error(FL_BAD_CALL);
    return nullptr;
  }
  std::string name = command ? command : (argv && !argv->empty() ? (*argv)[0] : "");
  std::string keep = s ? s->name : name;
  fl_stream *target = s ? s : fl_new_listed(name.c_str(), mode);
  int e = filter ? fl_filter_into(target, command, argv, mode, keep) : fl_popen_into(target, command, argv, mode, keep);
  if (e) {
    int saved_errno = errno;
    // A failed start closes the target even when the caller supplied it, so that stream must not
    // be used afterwards. The refusals above leave it open.
    fl_close(target);
    errno = saved_errno;
    fl_set_error(FL_SYSTEM);
    return nullptr;
  }
  return target;
}

}  // namespace

fl_stream *fl_popen(const char *command, const char *mode, fl_stream *s) {
  return public_form(command, nullptr, mode, s, false);
}

fl_stream *fl_filter(const char *command, const char *mode, fl_stream *s) {
  return public_form(command, nullptr, mode, s, true);
}

// The arguments reach the program exactly as given, with no shell and no splitting into words.
fl_stream *fl_popen_argv(const std::vector<std::string> &argv, const char *mode, fl_stream *s) {
  return public_form(nullptr, &argv, mode, s, false);
}

fl_stream *fl_filter_argv(const std::vector<std::string> &argv, const char *mode, fl_stream *s) {
  return public_form(nullptr, &argv, mode, s, true);
}
