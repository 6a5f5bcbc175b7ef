// The neutral in-memory picture that every reader produces and the native writer consumes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelk {

// A reader's complaint about its input; the program prefixes the file name.
struct bad_input : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Bounds on what a reader may allocate; the fuzz targets lower them.
struct limits {
  uint32_t max_side = 32768;               // the native format's own bound on width and height
  uint64_t max_bytes = uint64_t(2) << 30;  // pixel memory of one picture
  uint64_t library_bytes = 64u << 20;      // what a decoding library may hold beside the picture
  // A stream that is not a regular file is read no further than its declared picture can need, plus this:
  uint64_t input_allowance = 1u << 20;
  uint64_t header_bytes = 16u << 20;       // what may precede the declaration of the picture
  uint64_t max_input = uint64_t(4) << 30;  // and never more than this
};

// Rows are kept top row first. Samples per pixel are R, G, B[, A] for colour and Y[, A] for grey;
// 16-bit samples are stored in host byte order.
struct picture {
  uint32_t width = 0;
  uint32_t height = 0;
  bool colour = true;
  bool alpha = false;
  bool straight = false;  // colour not multiplied by alpha (PNG, Targa, ...): recorded so in the native file
  int bytes = 1;          // per sample: 1 or 2
  int32_t origin_x = 0;
  int32_t origin_y = 0;
  std::unique_ptr<uint8_t[]> data;
  std::unique_ptr<float[]> depth;  // width x height values, top row first, when the file has a Z channel
  std::vector<std::string> notes;  // what the verbose line says about the reading

  int channels() const { return (colour ? 3 : 1) + (alpha ? 1 : 0); }
  size_t pixel_bytes() const { return size_t(channels()) * size_t(bytes); }
  size_t row_bytes() const { return size_t(width) * pixel_bytes(); }
  uint8_t *row(uint32_t y) { return data.get() + size_t(y) * row_bytes(); }
  const uint8_t *row(uint32_t y) const { return data.get() + size_t(y) * row_bytes(); }
  uint16_t *row16(uint32_t y) { return reinterpret_cast<uint16_t *>(row(y)); }
};

// Sets the size and layout and allocates the rows (left uninitialised); refuses sizes beyond the limits.
void allocate(picture &p, uint32_t width, uint32_t height, bool colour, bool alpha, int bytes,
              const limits &lim);

// Alpha that a file declares but leaves zero everywhere reads as opaque, as common viewers show it: the
// picture then loses its alpha channel.
void drop_alpha_if_clear(picture &p);

// Refuses, before anything is allocated, a picture whose shortest possible coding needs more bytes than the
// input holds: "<format>: file truncated (...)".
void require_input(uint64_t needed, size_t available, const char *format, uint32_t width, uint32_t height);

// Scales a sample of the given maximum to the full 8- or 16-bit range, rounding to nearest.
inline uint32_t scale_sample(uint32_t v, uint32_t from_max, uint32_t to_max) {
  if (from_max == to_max) return v;
  if (v >= from_max) return to_max;
  return uint32_t((uint64_t(v) * to_max + from_max / 2) / from_max);
}

std::string format_text(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pelk
