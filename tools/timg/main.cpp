// timg: writes a test picture in the native image format to standard output.
//
// Usage: timg [width height]. The picture (256 x 256 by default) holds colour bars across its upper half,
// a grey ramp and a red-green gradient below, and an alpha ramp from left to right.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "flib/error.h"
#include "flib/image.h"
#include "flib/stream.h"

namespace {

constexpr int MAX_SIDE = 32768;

// Eight bars: white, yellow, cyan, green, magenta, red, blue, black (R, G, B).
constexpr unsigned char BARS[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                      {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

// One row in memory order B, G, R, A; row 0 is the bottom row.
void fill_row(std::vector<unsigned char> &row, int y, int width, int height) {
  for (int x = 0; x < width; x++) {
    unsigned char r, g, b;
    if (y >= height / 2) {
      const unsigned char *bar = BARS[x * 8 / width];
      r = bar[0], g = bar[1], b = bar[2];
    } else if (y >= height / 4) {
      r = g = b = (unsigned char)(x * 255 / (width > 1 ? width - 1 : 1));
    } else {
      r = (unsigned char)(x * 255 / (width > 1 ? width - 1 : 1));
      g = (unsigned char)(y * 255 / (height / 4 > 1 ? height / 4 - 1 : 1));
      b = 64;
    }
    unsigned char *p = &row[size_t(x) * 4];
    p[0] = b, p[1] = g, p[2] = r, p[3] = (unsigned char)(x * 255 / (width > 1 ? width - 1 : 1));
  }
}

}  // namespace

int main(int argc, char **argv) {
  int width = 256, height = 256;
  if (argc == 3) {
    width = std::atoi(argv[1]);
    height = std::atoi(argv[2]);
  }
  if (argc != 1 && argc != 3) {
    std::fprintf(stderr, "usage: timg [width height]\n");
    return 1;
  }
  if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE) {
    std::fprintf(stderr, "timg: width and height must be 1..%d\n", MAX_SIDE);
    return 1;
  }
  fl_image *img = fl_image_create("stdout", "w");
  if (!img) {
    fl_report("timg");
    return 1;
  }
  fl_image_set_size(img, width, height);
  fl_image_set_channels(img, 3);
  std::vector<unsigned char> row(size_t(width) * 4);
  for (int y = 0; y < height; y++) {
    fill_row(row, y, width, height);
    if (fl_image_put_row(img, row.data(), nullptr) != 0) {
      fl_report("timg");
      fl_close(img);
      return 1;
    }
  }
  return fl_close(img) == 0 ? 0 : 1;
}
