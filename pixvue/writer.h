// The viewer's own image writer: a CIMG form with COMT, TBHD and DATE, then RLE-coded RGBA tiles in a TBMP
// form, on a seekable file (group sizes patched at the end) or a pipe (sizes left unknown).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct tile_size {
  int width, height;
};
// Tile size chosen by the image size.
tile_size tile_size_for(int width, int height);

class native_writer {
 public:
  ~native_writer();
  // Takes the descriptor (closed by close()). Returns 0, or -15 when it is neither a regular file nor a
  // pipe or character device.
  int open(int fd);
  // COMT with the text and its terminating zero.
  int comment(const char *text);
  // TBHD, FLDS when the colour is straight (the record of the image format), and DATE; flags 1 (colour) or 3
  // (colour and alpha). Width or height 0 gives -101.
  int header(int width, int height, uint32_t flags, bool straight = false);
  // One row of B, G, R, A pixels, the top row first. Past the last row: -108.
  int write_row(const uint8_t *bgra);
  // Ends the groups and closes the output; fewer rows than the height gives -107. Returns the first error.
  int close();
  bool seekable() const { return seekable_; }

 private:
  struct group {
    size_t size_at;  // position of the size field
  };
  int put(const void *data, size_t n);
  int flush();
  int begin_group(const char *type);
  int end_group();
  int chunk(const char *id, const uint8_t *data, size_t n);
  int write_band();

  int fd_ = -1;
  bool seekable_ = false;
  std::vector<uint8_t> out_;
  size_t pos_ = 0;  // bytes written so far, buffered or not
  std::vector<group> groups_;
  int width_ = 0, height_ = 0;
  uint32_t flags_ = 0;
  tile_size tile_{64, 64};
  int rows_ = 0;      // rows received
  int band_y1_ = 0;   // lowest image row (from the bottom) of the band being filled
  int band_top_ = 0;  // the row above the band
  std::vector<uint8_t> band_, coded_;
  int error_ = 0;
};
