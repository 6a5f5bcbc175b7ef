// Opening images by name: the search directories, classification by the first bytes, converter pipes.
#include "file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "flib/bytes.h"
#include "flib/exr.h"
#include "flib/movie.h"
#include "flib/path.h"
#include "flib/process.h"

namespace {

struct magic_kind {
  uint8_t bytes[4];
  int kind;  // 0: look at the next word
};

constexpr magic_kind MAGIC_KINDS[] = {
    {{0x87, 0xCF, 0x03, 0x2B}, 0},
    {{0x01, 0xDA, 0x01, 0x01}, 7},
    {{0x02, 0x4A, 0x02, 0x0A}, 8},
};

bool converted_by_skarn(int kind) {
  return kind == 1 || kind == 2 || kind == 3 || kind == 8;
}
bool read_directly(int kind) {
  return kind == 4 || kind == 5 || kind == 6;
}

}  // namespace

int classify_file(int fd) {
  uint8_t head[12];
  ssize_t got = pread(fd, head, sizeof head, 0);
  if (got < 4) return -1;
  for (const magic_kind &m : MAGIC_KINDS) {
    if (std::memcmp(head, m.bytes, 4) != 0) continue;
    if (m.kind) return m.kind;
    if (got < 8) return -1;
    uint32_t sub = fl_get_le32(head + 4);
    return sub >= 1 && sub <= 3 ? int(sub) : 0;
  }
  bool form = std::memcmp(head, "FOR", 3) == 0;
  if (form || std::memcmp(head, "LIS", 3) == 0 || std::memcmp(head, "CAT", 3) == 0) {
    if (got < 12) return -1;
    if (std::memcmp(head + 8, "CIM", 3) == 0) return form ? 4 : 5;
    return 6;
  }
  return 0;
}

open_input open_program_pipe(const std::vector<std::string> &argv) {
  open_input in;
  in.path = argv.empty() ? std::string() : argv[0];
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return in;
  in.child = fl_spawn_argv(argv, -1, fds[1]);
  close(fds[1]);
  if (in.child < 0) {
    close(fds[0]);
    return in;
  }
  in.fd = fds[0];
  return in;
}

open_input open_command_pipe(const std::string &command) {
  open_input in = open_program_pipe({"/bin/sh", "-c", command});
  in.path = command;
  return in;
}

// What a name that is not a regular file stands for, in the refusal's words.
const char *not_a_file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

open_input open_image(const std::string &name, std::array<std::string, 6> &search_dirs) {
  open_input in;
  int fd = -1;
  std::string full;
  for (size_t i = 0; i < search_dirs.size(); i++) {
    full = search_dirs[i] + name;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
    fd = open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    if (i != 0) std::swap(search_dirs[0], search_dirs[i]);
    break;
  }
  if (fd < 0) return in;
  in.path = full;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno;
    close(fd);
    if (st.st_mode == 0) {
      errno = err;
      return in;
    }
    in.failure = std::string("refused: ") + not_a_file_kind(st.st_mode) +
                 " is not an image file (a stream is read with stdin or pipe:)";
    return in;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Movies are shown frame by frame from the library's decoder; the analysis (-c) reads no movie.
  if (pv.display_enabled && !pv.entropy && fl_movie::is_movie_name(full)) {
    in.fd = fd;
    in.movie = true;
    return in;
  }
  int kind = classify_file(fd);
  if (read_directly(kind)) {
    in.fd = fd;
    return in;
  }
  // Shown pictures of OpenEXR stay float to the screen; the analysis (-c) reads the converter's form.
  uint8_t head[4];
  if (pv.display_enabled && !pv.entropy && pread(fd, head, 4, 0) == 4 && fl_exr::is_exr(head)) {
    in.fd = fd;
    in.exr = true;
    return in;
  }
  close(fd);
  // Converters start from an argument vector with the path found: no shell ever sees the name.
  const char *program = converted_by_skarn(kind) ? "skarn" : "pelk";
  std::string found = fl_find_program(program);
  std::vector<std::string> argv;
  if (converted_by_skarn(kind))
    argv = {found, "-s", "-B", full, "stdout"};
  else
    argv = {found, full};
  int fds[2];
  if (!found.empty() && pipe2(fds, O_CLOEXEC) == 0) {
    in.converter = start_converter(argv, -1, fds[1]);
    close(fds[1]);
    if (in.converter.pid > 0)
      in.fd = fds[0];
    else
      close(fds[0]);
  }
  if (in.fd < 0) in.failure = std::string("the converter ") + program + " cannot be started";
  return in;
}

converter_end close_input(open_input &in) {
  if (in.fd >= 0 && in.fd != 0) close(in.fd);
  in.fd = -1;
  if (in.child > 0) fl_wait_child(in.child);
  in.child = -1;
  return finish_converter(in.converter, in.path);
}
