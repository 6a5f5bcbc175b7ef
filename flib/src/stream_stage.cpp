// Staged outputs: a file opened for writing is written under a temporary name and renamed into place at the
// end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "flib/error.h"
#include "flib/staging.h"
#include "stream_internal.h"

namespace {

struct staged_file {
  std::string temp;
  std::string final;
  bool failed = false;  // its close failed: never put in place
};

// One stage for the process: the converter runs one step at a time.
struct stage {
  bool open = false;
  std::vector<staged_file> closed;
};

stage the_stage;

void remove_closed() {
  for (const staged_file &f : the_stage.closed) unlink(f.temp.c_str());
  the_stage.closed.clear();
}

}  // namespace

FILE *fl_stage_open(fl_stream *s, const std::string &path, const char *stdio_mode) {
  if (!the_stage.open || path.empty()) return nullptr;
  fl_staged_path staged;
  int fd = -1;
  // A folder we cannot create in (or a missing one) is left to the direct open, which says why; devices,
  // pipes and folders are written (or refused) as they are.
  if (!fl_stage_path(path, staged, false, &fd) || fd < 0) return nullptr;
  const std::string m = stdio_mode;
  FILE *file = fdopen(fd, m.find('+') != std::string::npos ? "w+b" : "wb");
  if (!file) {
    close(fd);
    fl_stage_discard(staged);
    return nullptr;
  }
  s->staged = staged.temp;
  s->staged_final = staged.final;
  return file;
}

void fl_stage_closed(fl_stream *s, bool finished, bool close_failed) {
  if (s->staged.empty()) return;
  if (finished && the_stage.open)
    the_stage.closed.push_back({s->staged, s->staged_final, close_failed});
  else
    unlink(s->staged.c_str());
  s->staged.clear();
  s->staged_final.clear();
}

void fl_stage_begin() {
  remove_closed();
  the_stage.open = true;
}

int fl_stage_end(bool keep) {
  the_stage.open = false;
  int error = 0, error_number = 0;
  for (const staged_file &f : the_stage.closed) {
    if (keep && !error && !f.failed) {
      if (rename(f.temp.c_str(), f.final.c_str()) == 0) continue;
      error_number = errno;
      error = FL_SYSTEM;
    } else if (keep && !error) {
      error_number = EIO;
      error = FL_SYSTEM;
    }
    unlink(f.temp.c_str());
  }
  the_stage.closed.clear();
  if (error) fl_set_system_error(error_number);
  return error;
}

void fl_stage_drop_all() {
  the_stage.open = false;
  remove_closed();
}
