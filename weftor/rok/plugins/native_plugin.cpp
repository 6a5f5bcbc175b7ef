// ROK plug-in for the native tiled image file, read and written by rows through flib.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "flib/access.h"
#include "flib/chunk.h"
#include "flib/error.h"
#include "flib/image.h"
#include "rok_plugin.h"

namespace {

// flib is handed a descriptor that this plug-in opened itself, never the name: a name is a plain file
// as typed, whatever it holds (':', '@', spaces, quotes), and never one of flib's stream names ("stdin",
// "pipe:...", "fd:3", a driver "host:path"). Null when the file cannot be opened.
fl_image *open_by_descriptor(const std::string &path, const char *mode) {
  const int fd = mode[0] == 'w' ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)
                                : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  const std::string name = "fd:" + std::to_string(fd);
  fl_image *img = fl_image_create(name.c_str(), mode);
  // flib owns the descriptor once it has a stream on it; a refusal before that leaves it open here.
  if (img == nullptr && ::fcntl(fd, F_GETFD) != -1) ::close(fd);
  return img;
}

// The two pair values of the header carry the pixel aspect as the fraction p / q.
float aspect_of_pair(int p, int q) {
  return p > 0 && q > 0 ? float(p) / float(q) : 1.0f;
}

void pair_of_aspect(float aspect, int *p, int *q) {
  *p = 1, *q = 1;
  if (!(aspect > 0.0f) || aspect == 1.0f || aspect > 65535.0f) return;
  double best = 1e30;
  for (int den = 1; den <= 1000; den++) {
    const double num = std::round(double(aspect) * den);
    if (num < 1 || num > 65535) continue;
    const double err = std::fabs(num / den - aspect);
    if (err < best - 1e-12) best = err, *p = int(num), *q = den;
    if (err < 1e-7) break;
  }
}

// Both kinds of open file, so that one close serves them.
struct open_file {
  virtual ~open_file() = default;
  virtual int finish() = 0;
};

struct reader : open_file {
  std::string path;
  fl_image *img = nullptr;
  int height = 0;
  int next_line = 0;  // lines are delivered from the top down

  ~reader() override {
    if (img != nullptr) fl_image_close(img);
  }
  int finish() override {
    const int err = img != nullptr ? fl_image_close(img) : 0;
    img = nullptr;
    return err == 0 ? ROK_OK : ROK_FAILED;
  }
  bool open() {
    if (img != nullptr) fl_image_close(img);
    img = open_by_descriptor(path, "r");
    next_line = 0;
    return img != nullptr && fl_image_set_flags(img, FL_IMG_TOP_FIRST, 1) == 0;
  }
};

int recognise(const uint8_t *head, size_t size) {
  if (size < 12) return 0;
  const bool group = std::memcmp(head, "FOR4", 4) == 0 || std::memcmp(head, "FORM", 4) == 0;
  const bool group8 = std::memcmp(head, "FOR8", 4) == 0;
  if (group) return std::memcmp(head + 8, "CIMG", 4) == 0;
  if (group8) return size >= 16 && std::memcmp(head + 12, "CIMG", 4) == 0;
  return 0;
}

void *open_read(const char *path, ROK_header *h, int *has_image) {
  auto r = std::make_unique<reader>();
  r->path = path;
  *has_image = 0;
  if (!r->open()) {
    // A container without an image group holds no picture; anything else is not readable.
    if (fl_get_error() == FL_NO_IMAGE) return static_cast<open_file *>(r.release());
    return nullptr;
  }
  int width = 0, height = 0, p = 1, q = 1;
  if (fl_image_get_size(r->img, &width, &height) != 0) return nullptr;
  const int channels = fl_image_get_channels(r->img);
  const int bytes = fl_image_get_depth(r->img);
  fl_image_get_pair(r->img, &p, &q);
  const bool colour = (channels & FL_CH_COLOUR) != 0, alpha = (channels & FL_CH_ALPHA) != 0;
  const bool no_colour = (channels & FL_CH_NO_COLOUR) != 0;
  *h = ROK_header{};
  h->width = width, h->height = height;
  h->x_min = 0, h->x_max = width - 1, h->y_min = 0, h->y_max = height - 1;
  h->aspect = aspect_of_pair(p, q);
  h->orientation = ROK_ORIENT_BOTTOM;  // row 0 is the bottom row in this format
  std::memcpy(h->format.text, colour ? "rgb" : no_colour ? "a\0\0" : "lum", 4);
  h->channels = (colour ? 3 : no_colour ? 0 : 1) + (alpha ? 1 : 0);
  h->bits_per_channel = 8 * bytes;
  h->bits_per_pixel = h->channels * h->bits_per_channel;
  h->alpha = alpha ? 1 : 0;
  r->height = height;
  *has_image = 1;
  return static_cast<open_file *>(r.release());
}

int read_line(void *state, int line, uint8_t **row) {
  auto *r = static_cast<reader *>(static_cast<open_file *>(state));
  if (r->img == nullptr || line < 0 || line >= r->height) return ROK_FAILED;
  // Rows come from the file top down; a line above the one reached starts the file again.
  if (line < r->next_line && !r->open()) return ROK_FAILED;
  uint8_t *colour = nullptr, *depth = nullptr;
  while (r->next_line <= line) {
    if (fl_image_get_row(r->img, &colour, &depth) != 0 || colour == nullptr) return ROK_FAILED;
    r->next_line++;
  }
  *row = colour;
  return ROK_OK;
}

struct writer : open_file {
  fl_image *img = nullptr;
  int height = 0;
  int written = 0;
  int step = 0;  // +1 top down, -1 bottom up, 0 before the first line

  int expected_line() const { return step >= 0 ? written : height - 1 - written; }
  ~writer() override {
    if (img != nullptr) fl_image_close(img);
  }
  // An image cut short is still closed as a valid file, but the caller hears that it is incomplete.
  int finish() override {
    int err = 0;
    if (written < height) err = fl_image_end(img) != 0 ? 1 : 0;
    if (fl_image_close(img) != 0) err = 1;
    img = nullptr;
    return err == 0 && written == height ? ROK_OK : ROK_FAILED;
  }
};

void *open_write(const char *path, const ROK_header *h) {
  auto w = std::make_unique<writer>();
  w->img = open_by_descriptor(path, "w");
  if (w->img == nullptr) return nullptr;
  int p = 1, q = 1;
  pair_of_aspect(h->aspect, &p, &q);
  const unsigned channels = FL_CH_COLOUR | (h->alpha == 1 || h->channels == 4 ? FL_CH_ALPHA : 0u);
  if (fl_image_set_size(w->img, h->width, h->height) != 0 || fl_image_set_channels(w->img, channels) != 0 ||
      fl_image_set_pair(w->img, p, q) != 0) {
    fl_image_close(w->img);
    return nullptr;
  }
  w->height = h->height;
  return static_cast<open_file *>(w.release());
}

int write_line(void *state, int line, const uint8_t *row) {
  auto *w = static_cast<writer *>(static_cast<open_file *>(state));
  // The file takes rows in order, from the top or from the bottom: the first line chooses which.
  if (w->step == 0) {
    if (line == 0) {
      w->step = 1;
    } else if (line == w->height - 1) {
      w->step = -1;
    } else {
      return ROK_FAILED;
    }
    if (fl_image_set_flags(w->img, FL_IMG_TOP_FIRST, w->step > 0) != 0) return ROK_FAILED;
  }
  if (line != w->expected_line()) return ROK_FAILED;
  if (fl_image_put_row(w->img, row, nullptr) != 0) return ROK_FAILED;
  w->written++;
  return ROK_OK;
}

int close_image(void *state) {
  auto *f = static_cast<open_file *>(state);
  const int result = f->finish();
  delete f;
  return result;
}

const char *const extensions[] = {"iff", "img", "vrx", nullptr};
const ROK_image_key key = {ROK_KEY_VERSION, "iff",      extensions, recognise,  open_read,
                           read_line,       open_write, write_line, close_image};

}  // namespace

ROK_EXPORT_IMAGE_PLUGIN(key)
