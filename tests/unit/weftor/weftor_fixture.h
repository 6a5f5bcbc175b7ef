// Shared by the field assembler's tests: a scratch directory, field images written through flib and
// as plain pixmaps, and ROK started with the built plug-ins (and the test plug-ins).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "flib/access.h"
#include "flib/image.h"
#include "rok.h"
#include "rok_startup.h"

namespace weftor_test {

namespace fs = std::filesystem;

inline std::string test_plugin_dir() {
  return std::string(FL_BIN_DIR) + "/../weftor-test-plug-ins";
}

// Starts ROK once: the plug-ins next to the programs, then the read-only test type.
inline void start_rok() {
  static bool done = false;
  if (done) return;
  done = true;
  ASSERT_EQ(rok_startup(std::string(FL_BIN_DIR) + "/Weftor"), 0);
  static plugin_listing extra;
  const fs::path dir = fs::temp_directory_path() / ("weftor-extra-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(test_plugin_dir() + "/readonly.so", dir / "readonly.so",
                fs::copy_options::overwrite_existing);
  ASSERT_TRUE(extra.open(dir.string()));
  static plugin_listing *active = &extra;
  ASSERT_EQ(ROK_init(0, [](void **m, const char **n) { return active->next(m, n) ? 1 : 0; }), 0);
  fs::remove_all(dir);
}

class scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    start_rok();
    dir = fs::temp_directory_path() / ("weftor-test-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string path(const std::string &name) const { return (dir / name).string(); }

  fs::path dir;
};

// The pixel of a field line: R the line from the top, G the field (0 odd, 1 even), B the column.
inline void field_pixel(int field, int line, int x, uint8_t *bgra) {
  bgra[0] = uint8_t(x), bgra[1] = uint8_t(field), bgra[2] = uint8_t(line), bgra[3] = 255;
}

// A native field image, rows given from the top; the pixel aspect as the header's pair.
inline void write_native_field(const std::string &path, int field, int w, int h, int p = 1, int q = 1) {
  fl_image *img = fl_image_create(path.c_str(), "w");
  ASSERT_NE(img, nullptr);
  ASSERT_EQ(fl_image_set_size(img, w, h), 0);
  ASSERT_EQ(fl_image_set_channels(img, FL_CH_COLOUR), 0);
  ASSERT_EQ(fl_image_set_pair(img, p, q), 0);
  ASSERT_EQ(fl_image_set_flags(img, FL_IMG_TOP_FIRST, 1), 0);
  std::vector<uint8_t> row(size_t(w) * 4);
  for (int t = 0; t < h; t++) {
    for (int x = 0; x < w; x++) field_pixel(field, t, x, &row[size_t(x) * 4]);
    ASSERT_EQ(fl_image_put_row(img, row.data(), nullptr), 0);
  }
  ASSERT_EQ(fl_image_close(img), 0);
}

inline void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A P6 field image, 8-bit.
inline void write_ppm_field(const std::string &path, int field, int w, int h) {
  std::string data = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int t = 0; t < h; t++)
    for (int x = 0; x < w; x++) {
      uint8_t px[4];
      field_pixel(field, t, x, px);
      data += char(px[2]), data += char(px[1]), data += char(px[0]);
    }
  write_file(path, data);
}

// Every line of a picture from the top, as B, G, R, A rows (native files through flib, P6 by hand).
inline std::vector<std::vector<uint8_t>> read_lines(const std::string &path, int *w, int *h) {
  std::vector<std::vector<uint8_t>> lines;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  if (magic == "P6") {
    int maxval;
    in >> *w >> *h >> maxval;
    in.get();
    for (int t = 0; t < *h; t++) {
      std::vector<uint8_t> line(size_t(*w) * 4);
      for (int x = 0; x < *w; x++) {
        char rgb[3];
        in.read(rgb, 3);
        line[size_t(x) * 4 + 0] = uint8_t(rgb[2]), line[size_t(x) * 4 + 1] = uint8_t(rgb[1]);
        line[size_t(x) * 4 + 2] = uint8_t(rgb[0]), line[size_t(x) * 4 + 3] = 255;
      }
      lines.push_back(line);
    }
    return lines;
  }
  fl_image *img = fl_image_create(path.c_str(), "r");
  if (img == nullptr) return lines;
  fl_image_get_size(img, w, h);
  fl_image_set_flags(img, FL_IMG_TOP_FIRST, 1);
  for (int t = 0; t < *h; t++) {
    uint8_t *colour = nullptr, *depth = nullptr;
    if (fl_image_get_row(img, &colour, &depth) != 0) break;
    lines.emplace_back(colour, colour + size_t(*w) * 4);
  }
  fl_image_close(img);
  return lines;
}

}  // namespace weftor_test
