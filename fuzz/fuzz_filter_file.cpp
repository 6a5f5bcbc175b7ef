// Fuzzes filter files: any text loaded as a kernel program, tabulated, and used to resample a small picture.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "flib/access.h"
#include "flib/error.h"
#include "flib/image.h"
#include "flib/zoom.h"

namespace {

// A 9 x 7 picture with colour, alpha and depth, as a native file in memory.
const std::vector<uint8_t> &picture() {
  static std::vector<uint8_t> file = [] {
    std::vector<uint8_t> buffer(1 << 16);
    fl_image *img = fl_image_create(fl_mem_name(buffer.data(), int64_t(buffer.size())).c_str(), "w");
    fl_image_set_size(img, 9, 7);
    fl_image_set_channels(img, FL_CH_COLOUR | FL_CH_ALPHA | FL_CH_DEPTH);
    for (int y = 0; y < 7; y++) {
      uint8_t row[9 * 4];
      float depth[9];
      for (int i = 0; i < 36; i++) row[i] = uint8_t((i * 37 + y * 91) & 0xFF);
      for (int x = 0; x < 9; x++) depth[x] = float(x - y);
      fl_image_put_row(img, row, depth);
    }
    fl_close(img);
    return buffer;
  }();
  return file;
}

struct setting {
  int width, height;
  float blur, phase;
};
const setting settings[] = {{3, 2, 0, 0.5f}, {20, 15, 0, 0.5f},  {9, 7, 0, 0.5f},
                            {1, 1, 0, 0.5f}, {5, 30, -50, 0.1f}, {17, 3, 30, 0.9f}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string file = "/tmp/fuzz_filter_file." + std::to_string(getpid());
  FILE *f = fopen(file.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  // Private kernels: every input is read and tabulated afresh, and freed with its image.
  fl_image_options(FL_OPT_PRIVATE_KERNELS, 1);
  const std::vector<uint8_t> &pic = picture();
  fl_image *img = fl_image_create(fl_mem_name(pic.data(), int64_t(pic.size())).c_str(), "r");
  if (!img) return 0;
  const setting &s = settings[size % (sizeof settings / sizeof settings[0])];
  if (size % 2) fl_image_set_depth(img, 2);
  fl_zoom_attach(img, file.c_str(), s.width, s.height, s.blur, s.blur, s.phase, s.phase);
  int w = 0, h = 0;
  fl_image_get_size(img, &w, &h);
  for (int y = 0; y < h; y++) {
    uint8_t *c = nullptr, *d = nullptr;
    if (fl_image_get_row(img, &c, &d)) break;
  }
  fl_close(img);
  unlink(file.c_str());
  return 0;
}
