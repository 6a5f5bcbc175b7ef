// Chunk tries: the log names the run, the chunk, its frames and the try; the command is shown as run.
#include "tasks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "check.h"
#include "child_process.h"
#include "run_progress.h"
#include "task_groups.h"

namespace {

// Quotes a word for a POSIX shell so that the logged command can be pasted: it's becomes
// 'it'\''s', and an empty word becomes ''. This is for show only; the program is started from the
// unquoted words.
std::string shown_word(const std::string &w) {
  if (!w.empty() && w.find_first_of(" \t\n'\"\\$`*?[]{}()<>|&;#~") == std::string::npos) return w;
  std::string s = "'";
  for (char c : w) s += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return s + "'";
}

}  // namespace

void write_all(int fd, const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes also ends the loop, which could otherwise spin for ever.
    if (n <= 0) return;
    done += size_t(n);
  }
}

double monotonic_seconds() {
  // Unaffected by changes to the wall clock; only the difference between two readings has a
  // meaning.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

running_task start_chunk(const run_record &run, const chunk_row &chunk, int attempt, const std::string &where,
                         std::string &error) {
  running_task task;
  task.chunk = chunk.index;
  task.attempt = attempt;
  task.started = monotonic_seconds();
  std::string log = chunk_log_path(run, chunk, attempt);
  // O_APPEND puts each write at the log's current end, so the program's output and the footer do
  // not overwrite each other. O_CLOEXEC keeps the descriptor from staying open in programs started
  // later.
  task.log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (task.log_fd < 0) {
    error = "cannot write the log " + log + ": " + std::strerror(errno);
    // With no log there is no footer to write, so the exit record is written directly instead of
    // through finish_chunk. 127 is the shell's status for a command that could not be found.
    write_exit_record(run, chunk.index, attempt, 127);
    return task;
  }
  std::string frames = chunk.frames.empty() ? "no frame"
                       : chunk.frames.size() == 1
                           ? "frame " + chunk.frames.front().label
                           : "frames " + chunk.frames.front().label + " to " + chunk.frames.back().label;
  std::vector<std::string> argv = load_chunk_argv(run, chunk.index, attempt);
  std::string header = "kovafarm: run " + run.id + ", chunk " + std::to_string(chunk.index) + " of " +
                       std::to_string(run.chunks.size()) + ", " + frames + " (" +
                       std::to_string(chunk.frames.size()) + "), try " + std::to_string(attempt) + " of " +
                       std::to_string(1 + run.number("retries")) + ", " + where + "\nkovafarm: command:";
  for (const std::string &a : argv) header += " " + shown_word(a);
  write_all(task.log_fd, header + "\n");
  if (argv.empty()) {
    error = "the chunk's command is missing from the run folder";
  } else {
    task.pid = spawn_logged(argv, task.log_fd, error);
    // Recorded right after the start so that a cancel from another shell can find the task. The
    // pid serves as the group number there, so the child must lead its own group.
    if (task.pid > 0) record_task_group(run, chunk.index, attempt, task.pid);
    record_begin(run, chunk.index, attempt);
  }
  if (task.pid < 0) {
    write_all(task.log_fd, "kovafarm: cannot start " + (argv.empty() ? std::string("the chunk") : argv[0]) +
                               ": " + error + "\n");
    // Closes the log and writes the exit record; the caller gets pid -1 and must not finish the
    // try again.
    finish_chunk(run, task, 127);
  }
  return task;
}

void finish_chunk(const run_record &run, running_task &task, int status) {
  if (task.log_fd >= 0) {
    char footer[160];
    std::snprintf(footer, sizeof footer, "kovafarm: chunk %d try %d ended with exit status %d after %.2f s\n",
                  task.chunk, task.attempt, status, monotonic_seconds() - task.started);
    write_all(task.log_fd, footer);
    close(task.log_fd);
    // Cleared so that a later call cannot write to or close a descriptor number that has since
    // been reused.
    task.log_fd = -1;
  }
  write_exit_record(run, task.chunk, task.attempt, status);
  // Checks this chunk alone, so the progress entry carries what the check found made as well as
  // the exit status.
  run_verdict made = check_run(run, false, task.chunk);
  if (!made.chunks.empty())
    record_progress(run, task.chunk, task.attempt, status, made.chunks.front().made,
                    monotonic_seconds() - task.started);
}
