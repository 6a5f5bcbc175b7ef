// Fuzz target: the library's OpenEXR reader on arbitrary bytes: headers, the layer choice, every row as
// floats from the top down and from the bottom up, with depth, every row as halves (whole and every third
// pixel, with and without depth) where the picture has them, and the bound a stream of the file may take.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "flib/exr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::span<const uint8_t> in(data, size);
  fl_exr::limits lim;
  lim.max_bytes = 16u << 20;  // hostile headers stay within the fuzzer's memory limit
  lim.library_bytes = 16u << 20;
  for (const char *layer : {"", "left"}) {
    try {
      fl_exr::reader exr(in, "fuzz.exr", layer, lim);
      const fl_exr::shape &s = exr.info();
      std::vector<float> rgba(size_t(s.width) * 4), depth(size_t(s.width));
      for (int y = 0; y < s.height; y++) exr.read(y, 1, rgba.data(), depth.data());
      for (int y = s.height - 1; y >= 0; y--) exr.read(y, 1, rgba.data(), nullptr);
    } catch (const fl_exr::bad_file &) {
    }
    try {
      fl_exr::reader exr(in, "fuzz.exr", layer, lim);
      const fl_exr::shape &s = exr.info();
      if (!exr.halves()) continue;
      std::vector<uint16_t> halves(size_t(s.width) * 4);
      std::vector<float> depth(size_t(s.width));
      for (int step : {1, 3})
        for (int y = 0; y < s.height; y++) {
          try {
            exr.read_half(y, 1, halves.data(), step == 1 ? nullptr : depth.data(), step);
          } catch (const fl_exr::bad_file &) {
          }
        }
    } catch (const fl_exr::bad_file &) {
    }
  }
  try {
    fl_exr::bytes_needed(in);
  } catch (const fl_exr::bad_file &) {
  }
  return 0;
}
