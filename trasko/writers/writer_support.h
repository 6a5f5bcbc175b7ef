// What the writers share: message lines, the input's shape and rows, and an output stream that closes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "flib/bytes.h"
#include "flib/error.h"
#include "flib/image.h"
#include "flib/stream.h"
#include "writers/writer.h"

// Verbose line: "<program> : converting <input> to <output>, " and the writer's own text, only with -v.
void verbose_line(const conversion &c, const char *format, ...) __attribute__((format(printf, 2, 3)));
// fl_report of a name, unless silent; the step has failed.
void report(const conversion &c, const std::string &name);
// "<program> : conversion of <input> aborted on error <code>, <text>", unless silent; the step has failed.
void abort_line(const conversion &c);
// The step has failed, without a message of its own.
void fail(const conversion &c);

// The size, origin, channel flags and bytes per channel of the input, as the access layer gives them.
struct input_shape {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  unsigned channels = 0;
  int depth = 1;

  bool colour() const { return channels & FL_CH_COLOUR; }
  bool alpha() const { return channels & FL_CH_ALPHA; }
  bool no_colour() const { return channels & FL_CH_NO_COLOUR; }
};

// Reads the size (false when the header cannot be read), then origin, channels and depth.
bool read_shape(fl_image *input, input_shape &shape);

// The input's rows, copied into a buffer that fits any layout (four channels of up to two bytes).
// next() gives the row, or null with the current error set when it cannot be read.
class input_rows {
 public:
  input_rows(fl_image *input, int width) : input_(input), width_(width) {}
  const uint8_t *next();

 private:
  fl_image *input_;
  int width_;
  std::vector<uint8_t> row_;
};

// Components of pixel x in the default layout (B, G, R, A in memory).
inline uint8_t blue8(const uint8_t *row, int x) {
  return row[4 * x];
}
inline uint8_t green8(const uint8_t *row, int x) {
  return row[4 * x + 1];
}
inline uint8_t red8(const uint8_t *row, int x) {
  return row[4 * x + 2];
}
inline uint8_t alpha8(const uint8_t *row, int x) {
  return row[4 * x + 3];
}
inline uint32_t pixel32(const uint8_t *row, int x) {
  return fl_get_le32(row + 4 * x);
}
// 16-bit component k (0 B, 1 G, 2 R, 3 A) of pixel x; the values are little-endian in memory.
inline uint16_t component16(const uint8_t *row, int x, int k) {
  return fl_get_le16(row + 8 * x + 2 * k);
}

// An output stream that is closed when it goes out of scope.
class output_stream {
 public:
  output_stream(const std::string &name, const char *mode) : s_(fl_open(name.c_str(), mode)) {}
  ~output_stream() { close(); }
  output_stream(const output_stream &) = delete;
  output_stream &operator=(const output_stream &) = delete;

  explicit operator bool() const { return s_ != nullptr; }
  fl_stream *get() const { return s_; }
  bool write(const void *data, size_t n) { return fl_write(s_, data, int64_t(n)) == int64_t(n); }
  bool write(const std::vector<uint8_t> &bytes) { return write(bytes.data(), bytes.size()); }
  // 0, or the error of the close.
  int close();

 private:
  fl_stream *s_;
};

// Reads every row of the input as 32-bit pixels and writes what the row encoder makes of each. Reports and
// gives false at the first row that cannot be read (input name) or written (output name).
template <typename Encode>
bool write_encoded_rows(const conversion &c, output_stream &out, int width, int height, Encode encode) {
  input_rows rows(c.input, width);
  std::vector<uint32_t> pixels(static_cast<size_t>(width));
  std::vector<uint8_t> encoded;
  for (int y = 0; y < height; ++y) {
    const uint8_t *row = rows.next();
    if (!row) {
      report(c, c.input_name);
      return false;
    }
    for (int x = 0; x < width; ++x) pixels[size_t(x)] = pixel32(row, x);
    encoded.clear();
    encode(pixels, encoded);
    if (!out.write(encoded)) {
      report(c, c.output_name);
      return false;
    }
  }
  return true;
}

// Copies a text into a fixed, zero-filled field, at most size - 1 characters.
void put_text(uint8_t *field, size_t size, const std::string &text);
// A float's IEEE bits, for big- and little-endian headers.
uint32_t float_bits(float value);
