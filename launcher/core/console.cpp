// The console: a copy of standard output and error into a log file, and the statement prompt.
#include "console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "application.h"
#include "command_engine.h"
#include "ksl_parser.h"

// Routes standard output and error through two pipes to a background thread, which writes what
// arrives both to the former destination and to a log, and feeds statements read from a stream to
// the command engine. setLogFile builds the redirection and stopLog takes it down; they share
// log_copy, which is non-null only while a copy is set up. promptLoop gathers lines until they can
// be run, then prints the result.
Tconsole *Tconsole::fpConsole = nullptr;

namespace {
// The copying thread: what arrives on the two pipes goes to the saved descriptors and to the log.
struct LogCopy {
  int outPipe = -1, errPipe = -1;
  int outFd = -1, errFd = -1, logFd = -1;
  std::thread thread;
};
LogCopy *log_copy = nullptr;

void write_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A failed write drops the rest of this piece, so the thread keeps draining the pipes and
    // printing code does not block on a full one.
    if (w <= 0) return;
    p += w;
    n -= size_t(w);
  }
}

void copy_loop(LogCopy *c) {
  pollfd fds[2] = {{c->outPipe, POLLIN, 0}, {c->errPipe, POLLIN, 0}};
  int open_pipes = 2;
  char buf[4096];
  while (open_pipes > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP counts too: with the writers gone, an empty pipe may report only that, and the
      // read returning 0 then retires it.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fds[i].fd);
        // poll ignores negative descriptors, so the other pipe stays watched alone.
        fds[i].fd = -1;
        --open_pipes;
        continue;
      }
      write_all(i == 0 ? c->outFd : c->errFd, buf, size_t(n));
      write_all(c->logFd, buf, size_t(n));
    }
  }
}
}  // namespace

Tconsole::Tconsole(bool interactive) : fInteractive(interactive) {
  fpConsole = this;
}

Tconsole::~Tconsole() {
  stopLog();
  if (fpConsole == this) fpConsole = nullptr;
}

bool Tconsole::setLogFile(const char *path) {
  int log = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) {
    fprintf(stderr, "Cannot open the log file %s: %s\n", path, strerror(errno));
    return false;
  }
  // Comes after the open, so a path that cannot be opened leaves a running log in place.
  stopLog();
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(log);
    return false;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]), close(out[1]), close(log);
    return false;
  }
  // Text buffered before the log began must leave now; flushed after the dup2 calls it would land
  // in the file.
  fflush(stdout);
  fflush(stderr);
  auto *c = new LogCopy;
  c->outPipe = out[0];
  c->errPipe = err[0];
  c->outFd = fcntl(1, F_DUPFD_CLOEXEC, 3);
  c->errFd = fcntl(2, F_DUPFD_CLOEXEC, 3);
  c->logFd = log;
  dup2(out[1], 1);
  dup2(err[1], 2);
  close(out[1]);
  close(err[1]);
  c->thread = std::thread(copy_loop, c);
  log_copy = c;
  return true;
}

void Tconsole::stopLog() {
  if (!log_copy) return;
  LogCopy *c = log_copy;
  log_copy = nullptr;
  fflush(stdout);
  fflush(stderr);
  // Putting the saved descriptors back closes the pipes' last write ends: the thread drains them and ends.
  dup2(c->outFd, 1);
  dup2(c->errFd, 2);
  // The thread still uses c and its descriptors until it ends, so the closes and the delete must
  // wait.
  c->thread.join();
  close(c->outFd);
  close(c->errFd);
  close(c->logFd);
  delete c;
}

void Tconsole::WaitForShutdown() {
  stopLog();
}

int Tconsole::promptLoop(FILE *in) {
  TcommandEngine *engine = theCommandEngine();
  if (!engine) return 0;
  bool tty = isatty(fileno(in));
  int failures = 0;
  std::string pending;
  char line[4096];
  auto prompt = [&] {
    if (!tty) return;
    fputs(pending.empty() ? "kova> " : "... ", stdout);
    fflush(stdout);
  };
  auto run = [&](const std::string &text) {
    TkslCmdResult result;
    if (engine->execute(text, "", true, &result, true) != 0)
      ++failures;
    else if (result.resultType() != TkslCmdResult::kNone)
      printf("// Result: %s\n", result.display().c_str());
    fflush(stdout);
  };
  prompt();
  while (!engine->stopRequested && fgets(line, sizeof line, in)) {
    pending += line;
    if (!kslComplete(pending)) {
      // A line without its end is read on; a bad statement is run to report its error.
      if (pending.back() != '\n' || pending.find_first_not_of(" \t\r\n") == std::string::npos) continue;
      std::vector<KslStatement> st;
      KslParseError err;
      // Text that parses or merely stops too early waits for more lines; other errors fall through
      // to run.
      if (parseKsl(pending, st, err) || err.message.rfind("Unterminated", 0) == 0 ||
          err.message == "Unexpected end of text.") {
        prompt();
        continue;
      }
    }
    std::string text;
    // Empties pending before the next prompt, which picks "kova> " or "... " by it.
    text.swap(pending);
    if (text.find_first_not_of(" \t\r\n") != std::string::npos) run(text);
    if (gTheApplication && gTheApplication->quitRequested()) break;
    prompt();
  }
  // Input that ended inside a statement is still run, so its failure is reported and counted.
  if (!engine->stopRequested && pending.find_first_not_of(" \t\r\n") != std::string::npos) run(pending);
  if (tty) fputc('\n', stdout);
  return failures;
}
