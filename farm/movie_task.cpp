// The movie task: one trasko run over the run's frames, logged like a chunk, its status kept in the run
// folder.
#include "movie_task.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "formats.h"
#include "run_state.h"
#include "tasks.h"
#include "work.h"

namespace {

// Runs the converter once over the numbered frames in the run's hidden folder and keeps its exit
// status. movie_frames_pattern and remove_frames both go through frames_dir, so the frames are
// made and deleted in the same place. run_movie_task starts the stored command, polls it, writes
// movie.txt and deletes the frames on status 0; movie_status reads that file back and movie_text
// words it for the summary.
std::string frames_dir(const std::string &run_dir) {
  return run_dir + "/.frames";
}

void remove_frames(const run_record &run) {
  const std::string dir = frames_dir(run.dir);
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        unlink((dir + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(dir.c_str());
}

}  // namespace

bool is_movie_output(const std::string &output, const std::optional<std::string> &format) {
  // trasko's own choice of writer, so that the farm and the converter never disagree on what a movie is.
  return choose_format(output, format).whole_sequence;
}

std::string movie_frames_pattern(const std::string &run_dir) {
  return frames_dir(run_dir) + "/frame.#.exr";
}

std::vector<std::string> movie_task_argv(const trasko_settings &s, const std::string &program,
                                         const std::string &pattern, size_t count, const std::string &movie) {
  std::vector<std::string> argv{program};
  auto option = [&](const char *flag, const std::optional<std::string> &value) {
    // An option the user left out adds no words, so the program's own default applies.
    if (value) argv.insert(argv.end(), {flag, *value});
  };
  option("-t", s.output_format);
  option("-fps", s.fps);
  option("-tc", s.timecode);
  option("-codec", s.codec);
  option("-crf", s.crf);
  option("-preset", s.preset);
  if (s.silent) argv.push_back("-s");
  if (s.verbose) argv.push_back("-v");
  argv.insert(argv.end(), {"-n", "1", std::to_string(count), "1", pattern, movie});
  return argv;
}

std::string movie_log_path(const run_record &run) {
  std::string logs = run.field("logs");
  if (logs.empty()) logs = run.dir + "/logs";
  return logs + "/" + run.id + ".movie.log";
}

int run_movie_task(const run_record &run, const std::string &where, volatile std::sig_atomic_t *stop) {
  const std::string log = movie_log_path(run);
  std::string error;
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  // 127 stands unless a child is reaped: a log that cannot be opened, a missing command, a failed
  // start or a failed waitpid all count as failure and so keep the frames.
  int status = 127;
  const double begun = monotonic_seconds();
  if (fd >= 0) {
    std::vector<std::string> argv = load_movie_argv(run);
    std::string header = "kovafarm: run " + run.id + ", the movie " + run.field("movie") + ", " + where +
                         "\nkovafarm: command:";
    for (const std::string &a : argv) header += " " + a;
    write_all(fd, header + "\n");
    pid_t pid = argv.empty() ? -1 : spawn_logged(argv, fd, error);
    if (pid < 0) {
      write_all(fd, "kovafarm: cannot start the movie task: " +
                        (argv.empty() ? "its command is missing" : error) + "\n");
    } else {
      int ws = 0;
      for (;;) {
        pid_t r = waitpid(pid, &ws, WNOHANG);
        if (r == pid) {
          status = exit_code_of(ws);
          break;
        }
        if (r < 0 && errno != EINTR) break;
        // The signal goes to the group again on every pass until the child is reaped, so the
        // child's own exit status is still recorded.
        if (stop && *stop) kill(-pid, SIGTERM);
        nap(0.05);
      }
    }
    char footer[160];
    std::snprintf(footer, sizeof footer, "kovafarm: the movie task ended with exit status %d after %.2f s\n",
                  status, monotonic_seconds() - begun);
    write_all(fd, footer);
    close(fd);
  }
  // A movie in place makes the frames it holds redundant; a failed one keeps them for a look.
  write_file_atomic(run.dir + "/movie.txt", std::to_string(status) + "\n", error);
  // movie.txt is written before the frames go: an engine killed in between leaves spare frames,
  // not a deleted set with no record of the movie.
  if (status == 0) remove_frames(run);
  return status;
}

int movie_status(const run_record &run) {
  if (run.field("movie").empty()) return -1;
  std::string text;
  // atoi gives 0 for text without a number, which would read as a written movie, so a first
  // character that is no digit counts as not ended.
  if (!read_file(run.dir + "/movie.txt", text) || text.empty() ||
      !std::isdigit(static_cast<unsigned char>(text[0])))
    return -1;
  return std::atoi(text.c_str());
}

std::string movie_text(const run_record &run, bool frames_complete) {
  const std::string movie = run.field("movie");
  if (movie.empty()) return "";
  const int status = movie_status(run);
  if (status == 0) return "  movie " + movie + " written\n";
  if (status > 0)
    return "  movie " + movie + " not written: the movie task ended with exit status " +
           std::to_string(status) + ", log " + movie_log_path(run) + "\n";
  // A negative status is left here: nothing was recorded, and frames_complete tells whether the
  // task had all the frames it needed to begin.
  return "  movie " + movie +
         " not written: " + (frames_complete ? "its task did not end" : "frames missing") + "\n";
}
