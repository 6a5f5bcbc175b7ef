// The outside programs the viewer reads from and writes through: started from an argument vector with their
// standard error in a private file, waited for, and their messages gathered on one line.
#include "converter_process.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "flib/process.h"

namespace {

// Runs an outside program and turns its standard error into one line of text. start_converter
// spawns the program with a memory file as its standard error, and finish_converter waits for it,
// then passes that file through read_messages and one_line. The converter_child carries the
// process id and the descriptor between the two calls, and finish_converter resets both.
constexpr size_t MESSAGE_LIMIT = 4096;

std::string read_messages(int fd) {
  std::string text;
  char buf[1024];
  // Writing moved the file offset to the end of the messages, so reading starts with a rewind.
  if (lseek(fd, 0, SEEK_SET) != 0) return text;
  while (text.size() < MESSAGE_LIMIT) {
    ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buf, size_t(got));
  }
  if (text.size() > MESSAGE_LIMIT) text.resize(MESSAGE_LIMIT);
  return text;
}

// Lines joined with "; ", each without the program's "<program>: <subject>: " head.
std::string one_line(const std::string &text, const std::string &program, const std::string &subject) {
  std::string out, head = program + ": " + subject + ": ";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    if (line.empty()) continue;
    // With program "pelk" and subject "a.tif", the line "pelk: a.tif: bad header" becomes "bad
    // header".
    if (!subject.empty() && line.compare(0, head.size(), head) == 0) line.erase(0, head.size());
    if (!out.empty()) out += "; ";
    out += line;
  }
  return out;
}

}  // namespace

converter_child start_converter(const std::vector<std::string> &argv, int in_fd, int out_fd) {
  converter_child c;
  if (argv.empty() || argv[0].empty()) {
    errno = ENOENT;
    return c;
  }
  size_t slash = argv[0].rfind('/');
  c.program = slash == std::string::npos ? argv[0] : argv[0].substr(slash + 1);
  // A memory file takes the messages without anyone reading along, where a full pipe would block
  // the program before finish_converter runs.
  c.messages_fd = memfd_create("converter-messages", MFD_CLOEXEC);
  c.pid = fl_spawn_argv(argv, in_fd, out_fd, c.messages_fd);
  if (c.pid < 0) {
    // close() may overwrite errno, which the caller reads to learn why the start failed.
    int err = errno;
    if (c.messages_fd >= 0) close(c.messages_fd);
    c.messages_fd = -1;
    errno = err;
  }
  return c;
}

converter_end finish_converter(converter_child &child, const std::string &subject) {
  converter_end end;
  // waitpid takes -1 as "any child", so a child that never started or was already finished must
  // not get that far.
  if (child.pid <= 0) return end;
  int status = 0;
  pid_t r;
  while ((r = waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {
  }
  child.pid = -1;
  if (child.messages_fd >= 0) {
    end.message = one_line(read_messages(child.messages_fd), child.program, subject);
    close(child.messages_fd);
    child.messages_fd = -1;
  }
  char why[64] = "";
  if (r < 0)
    std::snprintf(why, sizeof why, "lost track of the program");
  else if (WIFSIGNALED(status) && (end.signal = WTERMSIG(status)))
    std::snprintf(why, sizeof why, "ended by signal %d", WTERMSIG(status));
  else if (WEXITSTATUS(status) != 0)
    std::snprintf(why, sizeof why, "exit status %d", WEXITSTATUS(status));
  // The reason text stays empty only for a normal exit with status 0, so it doubles as the failure
  // flag.
  end.failed = *why != 0;
  if (end.failed && end.message.empty()) end.message = why;
  return end;
}
