// OpenEXR through the library's EXR reader: colour to 16 bits clamped to 0..1 (the clamped samples counted),
// alpha, and Z to the depth buffer; the rows outside the data window as the reader gives them.
#include <algorithm>
#include <vector>

#include "flib/exr.h"
#include "input.h"
#include "readers.h"

namespace pelk {

namespace {

fl_exr::limits exr_limits(const limits &lim) {
  fl_exr::limits l;
  l.max_side = lim.max_side;
  l.max_bytes = lim.max_bytes;
  l.library_bytes = lim.library_bytes;
  return l;
}

}  // namespace

bool is_exr(bytes_in in) {
  return fl_exr::is_exr(in);
}

picture read_exr(bytes_in in, const limits &lim) {
  try {
    fl_exr::reader exr(in, input_name(), fl_exr::chosen_layer(), exr_limits(lim));
    const fl_exr::shape &s = exr.info();
    picture pic;
    // The reader has counted every plane against the limit already; the rows are written as they come.
    allocate(pic, uint32_t(s.width), uint32_t(s.height), s.colour, s.alpha, 2, lim);
    if (s.depth) {
      pic.depth.reset(new (std::nothrow) float[size_t(s.width) * size_t(s.height)]);
      if (!pic.depth) throw bad_input("OpenEXR: out of memory for the depth buffer");
    }
    uint64_t clamped = 0;
    auto to16 = [&clamped](float v) -> uint16_t {
      if (!(v >= 0.0f)) {  // also NaN
        clamped++;
        return 0;
      }
      if (v > 1.0f) {
        clamped++;
        return 65535;
      }
      return uint16_t(v * 65535.0f + 0.5f);
    };
    const int band = exr.band_rows(), ch = pic.channels();
    std::vector<float> rows(size_t(s.width) * 4 * size_t(band));
    // Bands aligned on the data window's first row, so that every chunk is decoded once.
    for (int top = 0; top < s.height;) {
      const int in_band = s.data_y > top ? s.data_y - top : band - (top - s.data_y) % band;
      const int n = std::min({in_band, band, s.height - top});
      exr.read(top, n, rows.data(), pic.depth ? pic.depth.get() + size_t(top) * s.width : nullptr);
      for (int r = 0; r < n; r++) {
        const float *p = rows.data() + size_t(r) * s.width * 4;
        uint16_t *out = pic.row16(uint32_t(top + r));
        for (int x = 0; x < s.width; x++, p += 4, out += ch) {
          if (s.colour) {
            out[0] = to16(p[0]), out[1] = to16(p[1]), out[2] = to16(p[2]);
          } else {
            out[0] = to16(p[1]);
          }
          if (s.alpha) out[ch - 1] = to16(p[3]);
        }
      }
      top += n;
    }
    pic.notes = s.notes;
    pic.notes.back() += "; " + std::to_string(clamped) + " samples clamped to 0..1";
    return pic;
  } catch (const fl_exr::bad_file &e) {
    throw bad_input(e.what());
  }
}

uint64_t need_exr(bytes_in head) {
  try {
    return fl_exr::bytes_needed(head);
  } catch (const fl_exr::bad_file &e) {
    throw bad_input(e.what());
  }
}

}  // namespace pelk
