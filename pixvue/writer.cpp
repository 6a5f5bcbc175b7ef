// The viewer's own image writer: chunks and groups with patched or unknown sizes, the header and RLE tiles.
#include "writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "flib/bytes.h"
#include "flib/codec.h"
#include "flib/image.h"

namespace {
// Placeholders for a group's size field. On a regular file end_group() replaces the marker with
// the real size; on a pipe it stays, and the GEND chunk marks the end.
constexpr uint32_t unknown_on_file = 0x80000001, unknown_on_pipe = 0x80000002;
constexpr int err_open = -15, err_chunk = -17, err_size = -101, err_short = -107, err_too_many = -108;
}  // namespace

// Wider pictures get flatter tiles, which limits the band write_row() must hold: 4096 x 128, 8192
// x 64 and 16384 x 32 pixels are each 2 MiB at four bytes a pixel.
tile_size tile_size_for(int w, int h) {
  if (w <= 4096) return h <= 4096 ? tile_size{64, 64} : tile_size{512, 128};
  if (w <= 8192) return {256, 64};
  if (w <= 16384) return {1024, 32};
  return {2048, 16};
}

// Only releases the descriptor. Buffered bytes and open groups are not written, so a complete file
// needs close() first.
native_writer::~native_writer() {
  if (fd_ >= 0) ::close(fd_);
}

int native_writer::open(int fd) {
  // Stored before the checks, so the writer owns the descriptor even when open() refuses it.
  // Positions count from 0 and serve as absolute offsets in end_group(), so a regular file must be
  // handed over at its start.
  fd_ = fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) return error_ = err_open;
  if (S_ISREG(st.st_mode))
    seekable_ = true;
  else if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode))
    seekable_ = false;
  else
    return error_ = err_open;
  return begin_group("CIMG");
}

int native_writer::put(const void *data, size_t n) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  out_.insert(out_.end(), p, p + n);
  pos_ += n;
  // Output collects until 64 KiB are waiting, so a write error may show only in a later call or in
  // close().
  return out_.size() >= (1u << 16) ? flush() : 0;
}

int native_writer::flush() {
  size_t done = 0;
  while (done < out_.size()) {
    ssize_t w = ::write(fd_, out_.data() + done, out_.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // The unwritten bytes are dropped, so a later flush does not send them again after a
      // failure; the earliest error code is kept.
      out_.clear();
      return error_ = error_ ? error_ : err_chunk;
    }
    done += size_t(w);
  }
  out_.clear();
  return 0;
}

int native_writer::begin_group(const char *type) {
  uint8_t head[12];
  std::memcpy(head, "FOR4", 4);
  fl_put_be32(head + 4, seekable_ ? unknown_on_file : unknown_on_pipe);
  std::memcpy(head + 8, type, 4);
  // Recorded before put() moves pos_; the size field follows the four bytes of "FOR4".
  groups_.push_back({pos_ + 4});
  return put(head, 12);
}

int native_writer::end_group() {
  group g = groups_.back();
  // Popped before anything can fail, so the loop in close() ends even when writing does not work.
  groups_.pop_back();
  // The size field still holds its marker, so the group says where it ends with a GEND chunk.
  static const uint8_t gend[8] = {'G', 'E', 'N', 'D', 0x80, 0, 0, 0};
  int rc = put(gend, 8);
  if (rc) return rc;
  if (seekable_) {
    // The size field may still be in the buffer, and writing it out after the patch would put the
    // marker back. pwrite leaves the file offset alone, so appending goes on at the end.
    if ((rc = flush())) return rc;
    uint8_t size[4];
    // Counts what follows the size field: type, content and GEND. A group at 0 with 100 content
    // bytes ends at 120 and gets 120 - 8 = 112.
    fl_put_be32(size, uint32_t(pos_ - (g.size_at + 4)));
    if (pwrite(fd_, size, 4, off_t(g.size_at)) != 4) return error_ = err_chunk;
  }
  return 0;
}

int native_writer::chunk(const char *id, const uint8_t *data, size_t n) {
  if (groups_.empty() || n > 0x7fffffff) return error_ = err_chunk;
  uint8_t head[8];
  std::memcpy(head, id, 4);
  fl_put_be32(head + 4, uint32_t(n));
  int rc = put(head, 8);
  if (!rc && n) rc = put(data, n);
  static const uint8_t zeros[4] = {};
  // Chunks are filled up to a multiple of 4 with zeros that the size field does not count: 13
  // bytes are stored as size 13 plus 3 zeros.
  if (!rc && n % 4) rc = put(zeros, 4 - n % 4);
  return rc;
}

int native_writer::comment(const char *text) {
  return chunk("COMT", reinterpret_cast<const uint8_t *>(text), std::strlen(text) + 1);
}

// Must come before the first write_row(), which relies on the size, flags and tile size set here.
// Partial tiles count as whole ones: 100 x 70 with 64 x 64 tiles gives 2 * 2 = 4.
int native_writer::header(int width, int height, uint32_t flags, bool straight) {
  if (width <= 0 || height <= 0) return error_ = err_size;
  width_ = width;
  height_ = height;
  flags_ = flags;
  tile_ = tile_size_for(width, height);
  uint32_t count = uint32_t((width + tile_.width - 1) / tile_.width) *
                   uint32_t((height + tile_.height - 1) / tile_.height);
  uint8_t h[24];
  fl_put_be32(h, uint32_t(width));
  fl_put_be32(h + 4, uint32_t(height));
  fl_put_be16(h + 8, 1);
  fl_put_be16(h + 10, 1);
  fl_put_be32(h + 12, flags);
  fl_put_be16(h + 16, 0);
  fl_put_be16(h + 18, uint16_t(count));
  fl_put_be32(h + 20, FL_CODEC_RLE);
  int rc = chunk("TBHD", h, 24);
  if (rc) return rc;
  if (straight) {
    // One field, the tag in little-endian order, its length, its byte padded to 4, then the closing 8 zeros.
    uint8_t fields[20] = {};
    fl_put_le32(fields, FL_TAG_STRAIGHT);
    fl_put_be32(fields + 4, 1);
    fields[8] = 1;
    if ((rc = chunk("FLDS", fields, sizeof fields))) return rc;
  }
  time_t now = time(nullptr);
  char text[64] = "";
  ctime_r(&now, text);
  size_t len = std::strlen(text);
  // ctime_r ends its text with a newline, which is left out. Unlike COMT, the date goes out
  // without a terminating zero.
  if (len && text[len - 1] == '\n') len--;
  return chunk("DATE", reinterpret_cast<const uint8_t *>(text), len);
}

// Rows arrive from the top while tiles count from the bottom, so a band fills downwards and is
// coded once its lowest row is in. Height 100 with 64-row tiles gives bands 36..99 and 0..35. The
// TBMP group opened by the first row stays open until close().
int native_writer::write_row(const uint8_t *bgra) {
  if (error_) return error_;
  if (rows_ >= height_) return error_ = err_too_many;
  if (rows_ == 0) {
    if (int rc = begin_group("TBMP")) return rc;
    band_.assign(size_t(width_) * size_t(tile_.height) * 4, 0);
    band_top_ = height_;
    band_y1_ = std::max(0, height_ - tile_.height);
  }
  int y = height_ - 1 - rows_;  // image row counted from the bottom
  std::memcpy(band_.data() + size_t(y - band_y1_) * size_t(width_) * 4, bgra, size_t(width_) * 4);
  rows_++;
  if (y == band_y1_) {
    if (int rc = write_band()) return rc;
    band_top_ = band_y1_;
    band_y1_ = std::max(0, band_y1_ - tile_.height);
  }
  return 0;
}

// Cuts the band into tiles from left to right, one RGBA chunk each. Only band_rows rows are coded,
// so rows left in the buffer from a taller band before a short last one are not written.
int native_writer::write_band() {
  int band_rows = band_top_ - band_y1_;
  unsigned mask = (flags_ & 2) ? 0xf : 0xe;
  for (int x1 = 0; x1 < width_; x1 += tile_.width) {
    int tw = std::min(tile_.width, width_ - x1);
    fl_codec_params p{};
    p.width = tw;
    p.height = band_rows;
    p.bytes_per_channel = 1;
    p.channel_mask = mask;
    p.channels_per_pixel = 4;
    // The encoder reads straight from the band, so a tile's next row lies a full picture width
    // further on, not a tile width.
    p.row_stride = width_;
    p.size = fl_codec_raw_size(&p);
    coded_.resize(8 + p.size);
    fl_put_be16(coded_.data(), uint16_t(x1));
    fl_put_be16(coded_.data() + 2, uint16_t(band_y1_));
    // Corners are inclusive: at width 100 with 64-wide tiles, the second tile runs from 64 to 99.
    fl_put_be16(coded_.data() + 4, uint16_t(x1 + tw - 1));
    fl_put_be16(coded_.data() + 6, uint16_t(band_y1_ + band_rows - 1));
    size_t n = fl_codec_rle_encode(coded_.data() + 8, band_.data() + size_t(x1) * 4, &p);
    if (n == 0) return error_ = err_chunk;
    if (int rc = chunk("RGBA", coded_.data(), 8 + n)) return rc;
  }
  return 0;
}

int native_writer::close() {
  int rc = error_;
  if (fd_ < 0) return rc;
  if (!rc && height_ > 0 && rows_ < height_) rc = err_short;
  // Groups end from the inside out, even after an error or with rows missing, while rc keeps the
  // first failure. The flush must follow, as ending a group on a pipe leaves its GEND in the
  // buffer.
  while (!groups_.empty()) {
    int r = end_group();
    if (!rc) rc = r;
  }
  int r = flush();
  if (!rc) rc = r;
  if (::close(fd_) != 0 && !rc) rc = err_chunk;
  // Keeps the destructor and a second close() from closing a descriptor number that may by then
  // belong to another file.
  fd_ = -1;
  return rc;
}
