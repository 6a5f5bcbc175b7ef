// Rows of native images read as floats: 8- and 16-bit, colour, grey, alpha or none, in either row order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "flib/access.h"
#include "flib/bytes.h"
#include "flib/error.h"
#include "flib/image.h"
#include "test_files.h"

namespace {

constexpr int W = 3, H = 2;

// The value of channel k (0 B, 1 G, 2 R, 3 A) at pixel x of row y (rows counted from the bottom).
uint16_t code(int x, int y, int k, int bytes) {
  const uint16_t v = uint16_t((x * 97 + y * 31 + k * 53) % 256);
  return bytes == 2 ? uint16_t(v * 251 + k) : v;
}

void write_native(const std::string &name, unsigned channels, int bytes) {
  fl_image *img = fl_image_create(name.c_str(), "w");
  ASSERT_NE(img, nullptr);
  fl_image_set_size(img, W, H);
  fl_image_set_channels(img, channels);
  fl_image_set_depth(img, bytes);
  std::vector<uint8_t> row(size_t(W) * 4 * bytes);
  for (int y = 0; y < H; y++) {
    for (int x = 0; x < W; x++)
      for (int k = 0; k < 4; k++) {
        if (bytes == 2)
          fl_put_le16(&row[size_t(x * 4 + k) * 2], code(x, y, k, 2));
        else
          row[size_t(x * 4 + k)] = uint8_t(code(x, y, k, 1));
      }
    ASSERT_EQ(fl_image_put_row(img, row.data(), nullptr), 0);
  }
  ASSERT_EQ(fl_close(img), 0);
}

TEST(float_rows, NativeFilesScaledToUnitInEitherOrder) {
  struct row {
    unsigned channels;
    int bytes;
    bool top_first;
  } rows[] = {
      {FL_CH_COLOUR | FL_CH_ALPHA, 1, false},
      {FL_CH_COLOUR | FL_CH_ALPHA, 2, false},
      {FL_CH_COLOUR, 2, true},
      {FL_CH_ALPHA, 1, true},  // grey with alpha
      {0, 2, false},           // grey alone
  };
  scratch_dir dir;
  for (const row &r : rows) {
    const std::string name = dir / "in.iff";
    write_native(name, r.channels, r.bytes);
    fl_image *img = fl_image_open(name.c_str(), "r");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(fl_image_is_float(img), 0);
    if (r.top_first) fl_image_set_flags(img, FL_IMG_TOP_FIRST, 1);
    const float top = r.bytes == 2 ? 65535.0f : 255.0f;
    std::vector<float> rgba(size_t(W) * 4);
    for (int n = 0; n < H; n++) {
      ASSERT_EQ(fl_image_read_row_float(img, rgba.data(), nullptr), 0);
      const int y = r.top_first ? H - 1 - n : n;
      for (int x = 0; x < W; x++) {
        const bool colour = r.channels & FL_CH_COLOUR, alpha = r.channels & FL_CH_ALPHA;
        // Grey sits in G; a picture without alpha is opaque.
        const float want[4] = {code(x, y, colour ? 2 : 1, r.bytes) / top, code(x, y, 1, r.bytes) / top,
                               code(x, y, colour ? 0 : 1, r.bytes) / top,
                               alpha ? code(x, y, 3, r.bytes) / top : 1.0f};
        for (int k = 0; k < 4; k++)
          EXPECT_FLOAT_EQ(rgba[size_t(x) * 4 + k], want[k])
              << "channels " << r.channels << " bytes " << r.bytes << " x " << x << " y " << y << " k " << k;
      }
    }
    EXPECT_NE(fl_image_read_row_float(img, rgba.data(), nullptr), 0);  // past the last row
    fl_image_close(img);
  }
}

}  // namespace
