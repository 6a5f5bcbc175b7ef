// Fuzz target: an image file from a memory stream, every row read in both row orders and at both depths, its
// colour asked for straight or associated (whatever the file records).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "flib/error.h"
#include "flib/image.h"

namespace {

void read_every_row(const uint8_t *data, size_t size, bool top_first, bool deep) {
  fl_image *img = fl_image_create(fl_mem_name(data, int64_t(size)).c_str(), "r");
  if (!img) return;
  fl_image_set_flags(img, top_first ? FL_IMG_TOP_FIRST : 0, 1);
  if (deep) fl_image_set_depth(img, 2);
  // The other form than the file records, so that every row is turned.
  if (int mode = fl_image_get_alpha_mode(img); mode >= 0)
    fl_image_set_alpha_mode(img, mode == FL_ALPHA_STRAIGHT ? FL_ALPHA_ASSOCIATED : FL_ALPHA_STRAIGHT);
  int width = 0, height = 0;
  if (fl_image_get_size(img, &width, &height) == 0) {
    std::vector<uint8_t> colour(fl_image_row_bytes(img)), depth(size_t(width) * 4);
    for (int y = 0; y < height; y++) {
      // Pointers in one row order, copies in the other: both turn the colour.
      uint8_t *c = nullptr, *d = nullptr;
      int e = top_first ? fl_image_read_row(img, colour.data(), depth.data()) : fl_image_get_row(img, &c, &d);
      if (e != 0) break;
    }
  }
  fl_close(img);
  fl_set_error(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (bool top_first : {false, true})
    for (bool deep : {false, true}) read_every_row(data, size, top_first, deep);
  return 0;
}
