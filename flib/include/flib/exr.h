// The suite's one OpenEXR reader: headers checked by the format's core library, a layer chosen, rows decoded
// as floats (or a half picture's own halves) band by band. The access layer reads EXR images through it, and
// so does pelk.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// What a file says of its colour: a colour space's name (a string attribute such as "colorSpace") and its
// primaries and white as x, y of red, green, blue and white (the chromaticities attribute); each empty when
// the file says nothing.
struct fl_colour_note {
  std::string space;
  std::vector<float> chromaticities;
};

namespace fl_exr {

// A refusal of the file; the text starts with "OpenEXR: " and never names the file (the caller does).
struct bad_file : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct limits {
  uint32_t max_side = 32768;               // display and data window, per side
  uint64_t max_bytes = uint64_t(2) << 30;  // the picture as a 16-bit native image: every plane, Z too
  uint64_t library_bytes = 64u << 20;      // what decoding may hold beside the picture (a band, a chunk)
  int max_tile = 4096;
};

// What the reader will deliver.
struct shape {
  int width = 0, height = 0;                                    // the display window
  int data_x = 0, data_y = 0, data_width = 0, data_height = 0;  // the data window, from the display's corner
  bool colour = false;   // R, G, B (or luminance/chroma) rather than a grey Y
  bool alpha = false;    // A in the file, or a data window that leaves part of the display window empty
  bool depth = false;    // Z, or the layer's (or any layer's) .Z
  int float_bits = 0;    // 16 or 32 when colour or alpha is half or float, 0 when only unsigned integers
  std::string channels;  // the channels read, as the file names them, blank-separated
  std::vector<std::string> notes;  // what -v says about the reading
  fl_colour_note colour_note;      // what the header says of the colour
};

class reader {
 public:
  // `name` goes into the library's own messages; `layer` chooses a layer or view ("" the first with colour).
  reader(std::span<const uint8_t> file, const std::string &name, const std::string &layer, const limits &lim);
  ~reader();
  reader(const reader &) = delete;
  reader &operator=(const reader &) = delete;

  const shape &info() const;
  // Rows of the display window from `top` down, `rows` of them: R, G, B, A floats per pixel as stored
  // (grey Y in R, G and B; A 1 where the file has none; 0 everywhere outside the data window), and the depth
  // when asked for. Any order of calls works; runs of band_rows() rows aligned on the data window's first row
  // decode each chunk once.
  void read(int top, int rows, float *rgba, float *depth);
  int band_rows() const;
  // Whether read_half gives the file's own values: colour (R, G, B) and alpha stored as halves.
  bool halves() const;
  // Rows as read gives them, but as the file's R, G, B, A halves, every `step`-th pixel of the display window
  // from its first (ceil(width / step) pixels a row), and depth likewise as floats: no conversion on the way.
  void read_half(int top, int rows, uint16_t *rgba, float *depth, int step);

 private:
  struct impl;
  std::unique_ptr<impl> p_;
};

// True when the bytes begin with the OpenEXR magic number.
bool is_exr(std::span<const uint8_t> head);

// The most bytes a file can need for what its headers declare; bad_file when the headers are broken, or
// "file truncated in its headers" when the bytes given end before the headers do.
uint64_t bytes_needed(std::span<const uint8_t> head);

// The layer or view asked for everywhere the library opens EXR: fl_set_exr_layer, else $EXR_LAYER, else "".
std::string chosen_layer();

}  // namespace fl_exr
