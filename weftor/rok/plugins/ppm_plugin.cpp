// ROK plug-in for binary portable pixmaps (P6; P5 greymaps are read too), read and written by rows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/ppm_format.h"
#include "rok_plugin.h"

namespace {

// Reads or writes exactly n bytes at an offset (or at the current position when offset is negative).
bool transfer(int fd, uint8_t *buf, size_t n, off_t offset, bool write_it) {
  // A call may move fewer bytes than asked, so the loop goes on from where it stopped; an
  // interrupted call is repeated.
  while (n > 0) {
    ssize_t got = write_it ? (offset < 0 ? ::write(fd, buf, n) : ::pwrite(fd, buf, n, offset))
                           : ::pread(fd, buf, n, offset);
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes on a read means the file ended early, so a truncated picture fails here instead
    // of yielding a partly filled row.
    if (got <= 0) return false;
    buf += got, n -= size_t(got);
    if (offset >= 0) offset += got;
  }
  return true;
}

// The state behind the void pointer that the open functions hand out and close_file deletes. The
// destructor closes the descriptor on the early returns of the open functions.
struct ppm_file {
  int fd = -1;
  bool writing = false;
  rok::ppm_header header;
  std::vector<uint8_t> file_row;  // one row as the file holds it
  std::vector<uint8_t> row;       // one row for the caller: B, G, R, A
  int next_line = 0;              // writing: the line a plain sequential write would reach
  std::vector<bool> written;

  ~ppm_file() {
    if (fd >= 0) ::close(fd);
  }
};

int recognise(const uint8_t *head, size_t size) {
  // strchr also finds the terminating zero of its list, so a zero byte has to be ruled out
  // separately.
  return size >= 3 && head[0] == 'P' && (head[1] == '6' || head[1] == '5') &&
         std::strchr(" \t\r\n#", head[2]) != nullptr && head[2] != 0;
}

void *open_read(const char *path, ROK_header *h, int *has_image) {
  auto f = std::make_unique<ppm_file>();
  f->fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (f->fd < 0) return nullptr;
  uint8_t head[65536];
  ssize_t got;
  do got = ::pread(f->fd, head, sizeof head, 0);
  while (got < 0 && errno == EINTR);
  if (got <= 0) return nullptr;
  // The whole header, comments included, has to lie within the bytes just read, or the file is
  // refused.
  auto parsed = rok::ppm_parse_header(head, size_t(got));
  if (!parsed) return nullptr;
  f->header = *parsed;
  const rok::ppm_header &p = f->header;
  *h = ROK_header{};
  h->width = int32_t(p.width), h->height = int32_t(p.height);
  h->x_min = 0, h->x_max = h->width - 1, h->y_min = 0, h->y_max = h->height - 1;
  h->aspect = 1.0f;
  h->orientation = ROK_ORIENT_TOP;  // the file holds its top row first
  // Four bytes take in the terminating zero of either name.
  std::memcpy(h->format.text, p.colour ? "rgb" : "lum", 4);
  h->channels = p.channels();
  // This is the depth in the file, 16 when maxval is above 255; read_line still delivers 8-bit
  // samples.
  h->bits_per_channel = 8 * p.sample_bytes();
  h->bits_per_pixel = h->channels * h->bits_per_channel;
  *has_image = p.width > 0 && p.height > 0;
  f->file_row.resize(p.row_bytes());
  f->row.resize(size_t(p.width) * 4);
  return f.release();
}

int read_line(void *state, int line, uint8_t **row) {
  auto *f = static_cast<ppm_file *>(state);
  const rok::ppm_header &p = f->header;
  if (f->writing || line < 0 || uint32_t(line) >= p.height) return ROK_FAILED;
  const off_t at = off_t(p.data_offset) + off_t(line) * off_t(p.row_bytes());
  if (!transfer(f->fd, f->file_row.data(), f->file_row.size(), at, false)) return ROK_FAILED;
  // The caller gets a pointer into this state: the next read_line overwrites the row and
  // close_file frees it.
  rok::ppm_row_to_bgra(p, f->file_row.data(), f->row.data());
  *row = f->row.data();
  return ROK_OK;
}

void *open_write(const char *path, const ROK_header *h) {
  if (h->width <= 0 || h->height <= 0) return nullptr;
  auto f = std::make_unique<ppm_file>();
  f->writing = true;
  f->header.width = uint32_t(h->width), f->header.height = uint32_t(h->height);
  const std::string text = rok::ppm_header_text(f->header.width, f->header.height);
  f->header.data_offset = text.size();
  f->fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (f->fd < 0) return nullptr;
  if (!transfer(f->fd, reinterpret_cast<uint8_t *>(const_cast<char *>(text.data())), text.size(), -1, true))
    return nullptr;
  // The header keeps its defaults of colour and maxval 255, so a row takes three bytes per pixel.
  f->file_row.resize(f->header.row_bytes());
  f->written.assign(f->header.height, false);
  return f.release();
}

int write_line(void *state, int line, const uint8_t *row) {
  auto *f = static_cast<ppm_file *>(state);
  const rok::ppm_header &p = f->header;
  if (!f->writing || line < 0 || uint32_t(line) >= p.height) return ROK_FAILED;
  rok::bgra_to_ppm_row(p.width, row, f->file_row.data());
  // Lines in order go out as a stream (pipes too); lines out of order are placed in the file.
  const off_t at = line == f->next_line ? -1 : off_t(p.data_offset) + off_t(line) * off_t(p.row_bytes());
  if (!transfer(f->fd, f->file_row.data(), f->file_row.size(), at, true)) return ROK_FAILED;
  // pwrite leaves the file position alone, so only streamed lines advance next_line. With three
  // lines written bottom up, 2 and 1 are placed by offset and 0 is streamed right after the
  // header.
  if (at < 0) f->next_line++;
  f->written[size_t(line)] = true;
  return ROK_OK;
}

int close_file(void *state) {
  std::unique_ptr<ppm_file> f(static_cast<ppm_file *>(state));
  bool complete = true;
  // A line never written makes the close report failure, though the file stays on disk.
  if (f->writing)
    for (bool w : f->written) complete = complete && w;
  const int fd = f->fd;
  // Clearing the field keeps the destructor from closing the descriptor a second time; closing it
  // here lets its result be reported.
  f->fd = -1;
  const bool closed = ::close(fd) == 0;
  return complete && closed ? ROK_OK : ROK_FAILED;
}

const char *const extensions[] = {"ppm", "pnm", "pgm", nullptr};
const ROK_image_key key = {ROK_KEY_VERSION, "ppm",      extensions, recognise, open_read,
                           read_line,       open_write, write_line, close_file};

}  // namespace

ROK_EXPORT_IMAGE_PLUGIN(key)
