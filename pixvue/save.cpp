// Saving the shown picture: output names, a temporary name put in place on success, the converter started
// from an argument vector with the picture on its standard input.
#include "save.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "converter_process.h"
#include "flib/path.h"
#include "writer.h"

save_state sv;

std::string output_name(const save_state &s, const name_inputs &in) {
  char num[32];
  if (s.save_name_given) {
    const std::string &n = s.save_name;
    size_t last = n.rfind('#');
    if (last != std::string::npos) {
      size_t first = last;
      while (first > 0 && n[first - 1] == '#') first--;
      std::snprintf(num, sizeof num, "%0*d", int(last - first + 1), in.frame);
      return n.substr(0, first) + num + n.substr(last + 1);
    }
    if (s.save_animation) {
      std::snprintf(num, sizeof num, "%d", in.frame);
      size_t slash = n.find_last_of("/\\");
      size_t dot = n.rfind('.');
      if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return n + num;
      return n.substr(0, dot) + num + n.substr(dot);
    }
    return n;
  }
  const char *form = in.pad ? "%s%s.%04d" : "%s%s.%d";
  if (s.overwrite) {
    if (!in.animation) return in.reload_name;
    std::vector<char> buf(in.first_dir.size() + in.animation_name.size() + 32);
    std::snprintf(buf.data(), buf.size(), form, in.first_dir.c_str(), in.animation_name.c_str(), in.frame);
    return buf.data();
  }
  std::vector<char> buf(in.first_dir.size() + 64);
  std::snprintf(buf.data(), buf.size(), form, in.first_dir.c_str(), "pixvue.out", in.frame);
  return buf.data();
}

namespace {

std::string system_error(const std::string &name, int err) {
  return name + ": " + std::strerror(err);
}

const char *writer_error_text(int rc) {
  switch (rc) {
    case -15:
      return "not a file or a pipe";
    case -101:
      return "image has no size";
    case -107:
      return "image ended early";
    case -108:
      return "too many rows";
    default:
      return "write failed";
  }
}

// Rows top first, R and B exchanged, alpha inverted with reverse matte, into the writer.
int write_rows(native_writer &w, const uint8_t *rgba, int width, int height, bool alpha, bool reverse_matte,
               bool straight) {
  int rc = w.comment("image written by pixvue");
  if (!rc) rc = w.header(width, height, alpha ? 3 : 1, alpha && straight);
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int y = height - 1; !rc && y >= 0; y--) {
    const uint8_t *src = rgba + size_t(y) * size_t(width) * 4;
    for (int x = 0; x < width; x++) {
      const uint8_t *p = src + size_t(x) * 4;
      uint8_t *q = row.data() + size_t(x) * 4;
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
      q[3] = reverse_matte ? uint8_t(255 - p[3]) : p[3];
    }
    rc = w.write_row(row.data());
  }
  int rc2 = w.close();
  return rc ? rc : rc2;
}

std::string folder_of(const std::string &name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

}  // namespace

std::string write_image_file(const std::string &name, const std::string &word, const uint8_t *rgba, int width,
                             int height, bool alpha, bool reverse_matte, bool straight) {
  native_writer w;
  if (name == "stdout") {
    int fd = dup(1);
    if (fd < 0) return system_error(name, errno);
    if (int rc = w.open(fd)) return name + ": " + writer_error_text(rc);
    int rc = write_rows(w, rgba, width, height, alpha, reverse_matte, straight);
    return rc ? name + ": " + writer_error_text(rc) : "";
  }
  std::string trasko = word.empty() ? "" : fl_find_program("trasko");
  if (!trasko.empty()) {
    // The converter writes under a temporary name of its own and puts the file in place on success.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return system_error(name, errno);
    converter_child child = start_converter({trasko, "-t", word, name}, fds[0], -1);
    int err = errno;
    ::close(fds[0]);
    if (child.pid < 0) {
      ::close(fds[1]);
      return system_error(trasko, err);
    }
    // A converter that stops reading must not end us with SIGPIPE.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    int rc = w.open(fds[1]);
    if (!rc) rc = write_rows(w, rgba, width, height, alpha, reverse_matte, straight);
    sigaction(SIGPIPE, &old, nullptr);
    converter_end end = finish_converter(child, name);
    // The converter leaves a file it could not finish under its temporary name, so an earlier file under
    // the chosen name is still whole: nothing to remove here.
    if (end.failed) return name + ": trasko failed: " + end.message;
    return rc ? name + ": " + writer_error_text(rc) : "";
  }
  std::string temp = folder_of(name) + "/.pixvue.XXXXXX";
  int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return system_error(name, errno);
  int rc = w.open(fd);
  if (!rc) rc = write_rows(w, rgba, width, height, alpha, reverse_matte, straight);
  if (rc) {
    unlink(temp.c_str());
    return name + ": " + writer_error_text(rc);
  }
  // mkstemp makes the file private; a saved picture gets the usual permissions.
  mode_t mask = umask(0);
  umask(mask);
  chmod(temp.c_str(), 0666 & ~mask);
  if (rename(temp.c_str(), name.c_str()) != 0) {
    int e = errno;
    unlink(temp.c_str());
    return system_error(name, e);
  }
  return "";
}
