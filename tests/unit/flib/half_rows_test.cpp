// Half rows of OpenEXR pictures: the same values as the float rows, bit for bit, for every compression and
// for a data window inside the display window, every step-th pixel; pictures not stored as halves have none.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "flib/access.h"
#include "flib/error.h"
#include "flib/image.h"

namespace {

float float_from_half(uint16_t h) {
  const int sign = h >> 15, exp = (h >> 10) & 31, man = h & 1023;
  float v = exp == 0    ? std::ldexp(float(man), -24)
            : exp == 31 ? (man ? NAN : INFINITY)
                        : std::ldexp(float(man | 1024), exp - 25);
  return sign ? -v : v;
}

std::string scratch() {
  // The folder goes when the tests end.
  static struct folder {
    std::string path;
    folder() {
      char t[] = "/tmp/half_rows_XXXXXX";
      path = mkdtemp(t) ? t : "/tmp";
    }
    ~folder() {
      if (path != "/tmp") std::filesystem::remove_all(path);
    }
  } dir;
  return dir.path;
}

// A picture written by OpenImageIO's oiiotool (an independent writer): a gradient with noise, so that the
// compressions have work to do, and values above 1 and below 0.
std::string write_exr(const std::string &name, const std::string &args) {
  const std::string path = scratch() + "/" + name;
  const std::string cmd =
      "oiiotool --pattern "
      "fill:topleft=-0.5,0,0,1:topright=4,1,0.5,0.25:bottomleft=0,0.2,1,1:bottomright=2,2,2,0 "
      "61x37 4 --pattern noise:type=gaussian:mean=0:stddev=0.1:seed=3 61x37 4 --add --chnames R,G,B,A " +
      args + " -o " + path + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return path;
}

struct half_case {
  const char *name;
  const char *args;
};

TEST(half_rows, SameValuesAsFloatRowsForEveryCompressionAndStep) {
  const half_case cases[] = {
      {"zip.exr", "-d half --compression zip"},
      {"zips.exr", "-d half --compression zips"},
      {"none.exr", "-d half --compression none"},
      {"rle.exr", "-d half --compression rle"},
      {"piz.exr", "-d half --compression piz"},
      {"window.exr", "-d half --compression zip --origin +5+3 --fullsize 80x50+0+0"},
      {"rgb.exr", "--ch R,G,B -d half --compression zip"},
  };
  for (const half_case &c : cases) {
    const std::string path = write_exr(c.name, c.args);
    for (int step : {1, 2, 3}) {
      fl_image *f = fl_image_open(path.c_str(), "r"), *h = fl_image_open(path.c_str(), "r");
      ASSERT_TRUE(f && h) << c.name;
      ASSERT_TRUE(fl_image_has_half_rows(h)) << c.name;
      int w = 0, rows = 0;
      fl_image_get_size(f, &w, &rows);
      const int out_w = (w + step - 1) / step;
      std::vector<float> fr(size_t(w) * 4);
      std::vector<uint16_t> hr(size_t(out_w) * 4 + 4, 0xABCD);
      long differ = 0;
      for (int y = 0; y < rows; y++) {
        ASSERT_EQ(fl_image_read_row_float(f, fr.data(), nullptr), 0) << c.name;
        ASSERT_EQ(fl_image_read_row_half(h, hr.data(), nullptr, step), 0) << c.name;
        for (int x = 0; x < out_w; x++)
          for (int k = 0; k < 4; k++)
            differ += float_from_half(hr[size_t(x) * 4 + k]) != fr[size_t(x * step) * 4 + k];
        EXPECT_EQ(hr[size_t(out_w) * 4], 0xABCD) << c.name << ": written past the row";
      }
      EXPECT_EQ(differ, 0) << c.name << ", step " << step;
      fl_image_close(f);
      fl_image_close(h);
    }
  }
}

TEST(half_rows, FloatPicturesHaveNoneAndABrokenChunkIsAnError) {
  fl_image *img = fl_image_open(write_exr("float.exr", "-d float --compression zip").c_str(), "r");
  ASSERT_NE(img, nullptr);
  EXPECT_FALSE(fl_image_has_half_rows(img));
  std::vector<uint16_t> row(61 * 4);
  EXPECT_EQ(fl_image_read_row_half(img, row.data(), nullptr, 1), FL_BAD_CALL);
  fl_image_close(img);

  // The last chunks' compressed bytes overwritten: the rows there fail, nothing crashes.
  const std::string path = write_exr("broken.exr", "-d half --compression zips");
  FILE *fp = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(fp, nullptr);
  std::fseek(fp, -200, SEEK_END);
  const std::vector<char> junk(200, 'x');
  std::fwrite(junk.data(), 1, junk.size(), fp);
  std::fclose(fp);
  img = fl_image_open(path.c_str(), "r");
  if (!img) return;  // refused when opened: as good
  ASSERT_TRUE(fl_image_has_half_rows(img));
  int failed = 0;
  for (int y = 0; y < 37; y++) failed += fl_image_read_row_half(img, row.data(), nullptr, 1) != 0;
  EXPECT_GT(failed, 0);
  fl_image_close(img);
}

}  // namespace
