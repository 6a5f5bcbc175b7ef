// Derived views: plane and luminance pictures, the Z buffer as grey, bump shading and its square root.
#include "views.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The grey picture of a Z buffer, put where the floats were for grey_at; the Z buffer itself must stay.
std::string convert(std::vector<float> &z, bool logarithmic) {
  // The copy is compared byte for byte after the conversion, so even a changed sign of a zero
  // would show.
  std::vector<float> before = z;
  std::vector<uint8_t> out(z.size() * 4);
  std::string line = convert_depth(z.data(), out.data(), z.size(), logarithmic);
  EXPECT_EQ(std::memcmp(before.data(), z.data(), z.size() * 4), 0) << "the Z buffer changed";
  // From here on z holds pixels instead of depths, four bytes in place of each float. A vector can
  // therefore be converted once, and grey_at makes sense only after that.
  std::memcpy(z.data(), out.data(), out.size());
  return line;
}

uint8_t grey_at(const std::vector<float> &z, size_t i) {
  uint8_t px[4];
  std::memcpy(px, &z[i], 4);
  EXPECT_EQ(px[0], px[1]);
  EXPECT_EQ(px[1], px[2]);
  EXPECT_EQ(px[3], 0);
  return px[0];
}

TEST(views, PlaneAndLuminanceThroughTables) {
  const uint8_t px[] = {200, 100, 40, 77};
  uint8_t out[4];
  make_plane_view(out, px, 1, 0, nullptr, false);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{200, 200, 200, 0}));
  // The reversed matte is 255 - 77 = 178.
  make_plane_view(out, px, 1, 3, nullptr, true);  // reverse matte
  EXPECT_EQ(out[0], 255 - 77);
  // Green counts twice: (200 + 2 * 100 + 40) / 4 = 110.
  make_luminance_view(out, px, 1, nullptr);
  EXPECT_EQ(out[0], (200 + 200 + 40) / 4);
  // Tables: red through table 3, green 2, blue 1.
  std::vector<uint8_t> tables(1024);
  // Table 3 inverts and the others change nothing, so a mix-up of the table order shows at once:
  // red 200 becomes 55 while green and blue keep their values.
  for (int t = 0; t < 4; t++)
    for (int v = 0; v < 256; v++) tables[size_t(t * 256 + v)] = uint8_t(t == 3 ? 255 - v : v);
  make_plane_view(out, px, 1, 0, tables.data(), false);
  EXPECT_EQ(out[0], 55);
  make_colour_view(out, px, 1, tables.data());
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{55, 100, 40, 77}));
}

// A depth of 0 means no surface: it stays out of the range and turns black. The others run from
// 255 at the nearest to 55 at the farthest, so 80, halfway between 16 and 144, gives 255 - 200 / 2
// = 155.
TEST(views, LinearDepthNearestWhiteFarthest55ZeroBlack) {
  std::vector<float> z = {0, 16, 16 + 128, 16 + 64};
  EXPECT_EQ(convert(z, false), "Z range: [16 , 144]\n");
  EXPECT_EQ(grey_at(z, 0), 0);
  EXPECT_EQ(grey_at(z, 1), 255);
  EXPECT_NEAR(grey_at(z, 2), 55, 1);
  EXPECT_NEAR(grey_at(z, 3), 155, 1);
}

// When nearest equals farthest the range is zero, and the value must still come out white. A
// buffer of zeros leaves both ends at FLT_MAX, which the line prints as they are.
TEST(views, OneDepthValueShowsWhiteAndPrintsTwice) {
  std::vector<float> z = {0, 3.5f, 3.5f};
  EXPECT_EQ(convert(z, false), "Z range: [3.5 , 3.5]\n");
  EXPECT_EQ(grey_at(z, 1), 255);
  std::vector<float> none = {0, 0};
  char line[80];
  std::snprintf(line, sizeof line, "Z range: [%g , %g]\n", double(FLT_MAX), double(FLT_MAX));
  EXPECT_EQ(convert(none, false), line);
}

TEST(views, LogarithmicDepth) {
  std::vector<float> z = {-2e9f, 1, 1 + (std::exp(1.0f) - 1), std::exp(2.0f)};
  // Range [1, e^2]: log range ln(e^2) = 2.
  std::string line = convert(z, true);
  // Searching backwards from position 0 tests for a prefix; the far end is left open because its
  // printed digits depend on rounding.
  EXPECT_EQ(line.rfind("Z range: [1 , ", 0), 0u) << line;
  EXPECT_EQ(grey_at(z, 0), 255);  // in front of everything
  EXPECT_EQ(grey_at(z, 1), 255);
  EXPECT_NEAR(grey_at(z, 2), 255 - 128, 1);  // ln(e) * 255 / 2 + 0.5 = 128
  EXPECT_EQ(grey_at(z, 3), 0);
}

TEST(views, SquareRootTableIsCloseEverywhere) {
  // The tolerance is relative, 0.2 percent of the root, so tiny and huge inputs are held to the
  // same precision. Zero must be exact.
  for (float x : {1e-6f, 0.01f, 0.5f, 1.0f, 1.36f, 2.0f, 3.0f, 100.0f, 65537.0f, 1e9f}) {
    float s = bump_sqrt(x);
    EXPECT_NEAR(s, std::sqrt(x), std::sqrt(x) * 2e-3f) << x;
  }
  EXPECT_EQ(bump_sqrt(0), 0.0f);
}

TEST(views, FlatSourceShadesNinetyNine) {
  // Without a slope the gain drops out: 0.6 * 255 / sqrt(2.36) = 99.6, cut to 99. The pictures
  // below must give this at their borders too, where neighbours are missing.
  EXPECT_EQ(bump_shade(-0.1f, 0, 0), 99);
  const int w = 5, h = 4;
  std::vector<uint8_t> src(w * h * 4, 120), shade(w * h), table_shade(w * h);
  compute_shade(shade.data(), src.data(), w, h, -0.1f, false);
  compute_shade(table_shade.data(), src.data(), w, h, -0.1f, true);
  for (int i = 0; i < w * h; i++) {
    ASSERT_EQ(shade[size_t(i)], 99);
    ASSERT_EQ(table_shade[size_t(i)], 99);
  }
}

TEST(views, TableAndDirectShadeAgreeOnAnEdge) {
  const int w = 6, h = 3;
  std::vector<uint8_t> src(w * h * 4, 0);
  for (int y = 0; y < h; y++)
    for (int x = 3; x < w; x++) src[size_t(y * w + x) * 4] = 250;
  // The step from 0 to 250 at x = 3 gives 0.3 * 250 / 4 = 18.75, the slope used in the worked
  // value below.
  std::vector<uint8_t> a(w * h), b(w * h);
  compute_shade(a.data(), src.data(), w, h, -0.3f, false);
  compute_shade(b.data(), src.data(), w, h, -0.3f, true);
  EXPECT_EQ(a, b);
  // A rising edge with a negative gain lights up; the flat parts stay 99.
  EXPECT_EQ(a[3], 171);  // (18.75 + 0.6) * 255 / sqrt(2.36) / sqrt(18.75^2 + 1)
  EXPECT_EQ(a[1], 99);
  // With the opposite gain the same step gives -18.75 + 0.6, which is negative and clamps to 0.
  EXPECT_EQ(bump_shade(0.3f, 250, 0), 0);
}

// The amount runs from 0, where the shade shows as plain grey, to 256, where the colour is used in
// full.
TEST(views, ColourAmountTintsTheShade) {
  const uint8_t colour[] = {200, 100, 50, 255};
  const uint8_t shade[] = {99};
  uint8_t out[4];
  compose_bump(out, shade, colour, 1, 0, nullptr);
  EXPECT_EQ(out[0], 99);
  EXPECT_EQ(out[2], 99);
  compose_bump(out, shade, colour, 1, 256, nullptr);
  // Full colour on a flat area keeps about the colour.
  EXPECT_NEAR(out[0], 200, 3);
  EXPECT_NEAR(out[1], 100, 2);
  EXPECT_NEAR(out[2], 50, 2);
}

}  // namespace
