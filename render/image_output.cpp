// Frame buffers into image files through flib: rows from the bottom up, 8 or 16 bits, with a depth
// channel in the native format; foreign formats through the converter in its filter form.
#include "image_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "exr_output.h"
#include "flib/access.h"
#include "flib/error.h"
#include "flib/image.h"
#include "flib/path.h"
#include "flib/process.h"

namespace krender {
namespace {

std::string flib_message(int code) {
  return "(" + std::to_string(code) + ") " + fl_error_text(code);
}

// Colour rows B, G, R, A at one or two bytes per channel, little-endian at two; straight colour divided by
// alpha here, from the floats, where it keeps every bit that an 8-bit division would lose at low coverage.
// A frame with a sky or background behind holds the finished picture, with alpha as coverage only: its
// colour is already what a straight format shows and goes out as it is.
void pack_row(const frame_buffer &f, int row, int bytes, bool straight, std::vector<uint8_t> &out) {
  out.assign(size_t(f.width) * 4 * bytes, 0);
  constexpr int order[4] = {2, 1, 0, 3};
  for (int x = 0; x < f.width; ++x)
    for (int k = 0; k < 4; ++k) {
      const float *p = f.colour_at(x, row);
      if (!p) break;
      // Premultiplied colour never exceeds its coverage in an integer picture, nor 1 where a sky adds to it.
      double a = std::clamp(double(p[3]), 0.0, 1.0);
      double v = std::clamp(double(p[order[k]]), 0.0, f.sky_behind ? 1.0 : a);
      if (straight && k < 3 && !f.sky_behind) v = a > 0 ? std::min(v / a, 1.0) : 0.0;
      size_t at = (size_t(x) * 4 + k) * bytes;
      if (bytes == 2) {
        auto q = uint16_t(std::lround(v * 65535));
        out[at] = uint8_t(q);
        out[at + 1] = uint8_t(q >> 8);
      } else {
        out[at] = uint8_t(std::lround(v * 255));
      }
    }
}

// Fills the image's rows; 0 or the flib error.
// Straight colour is recorded so, and the converter's straight writers copy it as it is.
int put_rows(fl_image *img, const frame_buffer &f, int bytes, bool depth, bool straight) {
  if (fl_image_set_size(img, f.width, f.height) || fl_image_set_depth(img, bytes) ||
      fl_image_set_channels(img, FL_CH_COLOUR | FL_CH_ALPHA | (depth ? unsigned(FL_CH_DEPTH) : 0u)) ||
      (straight && fl_image_set_alpha_mode(img, FL_ALPHA_STRAIGHT)))
    return fl_get_error() ? fl_get_error() : int(FL_BAD_CALL);
  std::vector<uint8_t> colour;
  std::vector<float> z_row(size_t(f.width));
  for (int y = 0; y < f.height; ++y) {
    int row = f.height - 1 - y;  // files start with the bottom row
    pack_row(f, row, bytes, straight, colour);
    for (int x = 0; x < f.width; ++x) z_row[size_t(x)] = f.depth_at(x, row) ? *f.depth_at(x, row) : 0.0f;
    const void *z = depth ? static_cast<const void *>(z_row.data()) : nullptr;
    if (fl_image_put_row(img, colour.data(), z) != 0)
      return fl_get_error() ? fl_get_error() : int(FL_PARTIAL_IO);
  }
  return 0;
}

bool write_native(const std::string &temp, const output_format &format, const frame_buffer &f,
                  std::string &error) {
  fl_set_error(0);
  fl_image *img = fl_image_create(temp.c_str(), "w");
  if (!img) return error = flib_message(fl_get_error()), false;
  int e = put_rows(img, f, format.bytes, true, false);
  int c = fl_image_close(img);
  if (e || c) return error = flib_message(e ? e : c), false;
  return true;
}

// The converter reads a native image on its standard input and writes the format into the file.
bool write_converted(int file_fd, const output_format &format, const frame_buffer &f, std::string &error) {
  std::string trasko = fl_find_program("trasko");
  if (trasko.empty()) return error = "the converter trasko was not found", false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return error = std::string("pipe: ") + std::strerror(errno), false;
  pid_t pid = fl_spawn_argv({trasko, "-st", format.word}, fds[0], file_fd);
  close(fds[0]);
  if (pid < 0) {
    close(fds[1]);
    return error = "cannot start " + trasko + ": " + std::strerror(fl_saved_system_error()), false;
  }
  fl_set_error(0);
  std::string name = "fd:" + std::to_string(fds[1]);
  fl_image *img = fl_image_create(name.c_str(), "w");
  int e = img ? put_rows(img, f, format.bytes, false, format.straight) : fl_get_error();
  // The stream owns the descriptor once open; closing it lets the converter see the end.
  int c = img ? fl_image_close(img) : 0;
  if (!img) close(fds[1]);
  int status = fl_wait_child(pid);
  if (e || c) return error = "writing to the converter: " + flib_message(e ? e : c), false;
  if (status != 0)
    return error = "the converter (trasko -st " + std::string(format.word) + ") failed with status " +
                   std::to_string(status),
           false;
  return true;
}

}  // namespace

bool write_image(const std::string &path, const output_format &format, const frame_buffer &frame,
                 std::string &error) {
  // The temporary file sits beside the final one, so that the rename never crosses file systems.
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "." + leaf + ".XXXXXX";
  std::vector<char> buffer(temp.begin(), temp.end());
  buffer.push_back('\0');
  int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0)
    return error = "cannot create a file in " + (dir.empty() ? std::string(".") : dir) + ": " +
                   std::strerror(errno),
           false;
  temp = buffer.data();
  // The temporary file is private while it is written; the image gets the permissions of any new file.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  bool ok = format.floats ? write_exr(fd, frame, error)
            : format.word ? write_converted(fd, format, frame, error)
                          : write_native(temp, format, frame, error);
  if (ok && fsync(fd) != 0) ok = false, error = std::string("sync: ") + std::strerror(errno);
  close(fd);
  if (ok && rename(temp.c_str(), path.c_str()) != 0)
    ok = false, error = "rename: " + std::string(std::strerror(errno));
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace krender
