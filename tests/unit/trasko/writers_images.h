// Test images for the writer tests: native image files made from pixel lists, and a writer run on one.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flib/error.h"
#include "flib/image.h"
#include "formats.h"
#include "settings.h"
#include "writers/writers.h"

namespace writers_test {

struct pixel {
  uint16_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const pixel &) const = default;
};

// A picture, top row first; values up to 255, or up to 65535 when depth is 2.
struct picture {
  int width = 1;
  int height = 1;
  unsigned channels = FL_CH_COLOUR;
  int depth = 1;
  int x = 0, y = 0;
  std::vector<pixel> pixels;

  const pixel &at(int px, int py) const { return pixels[size_t(py) * width + px]; }
};

// A picture of width x height whose pixel (x, y) is f(x, y).
template <typename F>
picture make_picture(int width, int height, unsigned channels, F f, int depth = 1) {
  picture p{width, height, channels, depth, 0, 0, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels.push_back(f(x, y));
  return p;
}

inline std::string temp_dir() {
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "writers_test_XXXXXX").string();
    if (!mkdtemp(t.data())) return std::string("/tmp");
    return t;
  }();
  return dir;
}

inline std::vector<uint8_t> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes the picture as a native image file (rows from the bottom up, as the library stores them).
inline std::string write_native(const picture &p, const std::string &name, int compression = 1) {
  const std::string path = temp_dir() + "/" + name;
  fl_image *img = fl_image_create(path.c_str(), "w");
  EXPECT_NE(img, nullptr) << fl_error_text(fl_get_error());
  if (!img) return path;
  fl_image_set_size(img, p.width, p.height);
  fl_image_set_origin(img, p.x, p.y);
  fl_image_set_channels(img, p.channels);
  fl_image_set_depth(img, p.depth);
  fl_image_set_compression(img, compression);
  std::vector<uint8_t> row(size_t(p.width) * 4 * p.depth);
  for (int y = p.height - 1; y >= 0; --y) {
    for (int x = 0; x < p.width; ++x) {
      const pixel &px = p.at(x, y);
      const uint16_t values[4] = {px.b, px.g, px.r, px.a};
      for (int k = 0; k < 4; ++k) {
        uint8_t *to = &row[(size_t(x) * 4 + k) * p.depth];
        to[0] = uint8_t(values[k]);
        if (p.depth == 2) to[1] = uint8_t(values[k] >> 8);
      }
    }
    EXPECT_EQ(fl_image_put_row(img, row.data(), nullptr), 0) << fl_error_text(fl_get_error());
  }
  EXPECT_EQ(fl_close(img), 0);
  return path;
}

struct run_result {
  std::vector<uint8_t> bytes;  // the output file, empty when none was written
  std::string messages;        // standard error
  bool exists = false;
};

// Runs the writer of a row on the picture stored as a native file; the output goes to a temporary file
// unless an output name is given.
inline run_result run_writer(const format_row &row, const std::string &native_path,
                             trasko_settings settings = {}, std::string output = {}) {
  if (output.empty()) output = temp_dir() + "/out." + row.name;
  std::filesystem::remove(output);
  fl_set_error(0);
  fl_image *input = fl_image_create(native_path.c_str(), "r");
  EXPECT_NE(input, nullptr) << fl_error_text(fl_get_error());
  run_result result;
  testing::internal::CaptureStderr();
  row.writer(conversion{settings, "trasko", input, native_path, output, row});
  result.messages = testing::internal::GetCapturedStderr();
  if (input) fl_close(input);
  result.exists = std::filesystem::exists(output);
  if (result.exists) result.bytes = read_file(output);
  return result;
}

// The writers' rows, as the format table holds them.
inline const format_row rgb_row{"rgb", write_rgb, format_variant::rgb_colour};
inline const format_row icon_row{"icon", write_rgb, format_variant::rgb_icon};
inline const format_row bw_row{"bw", write_rgb, format_variant::rgb_grey};
inline const format_row tga_row{"tga", write_targa, format_variant::none};
inline const format_row ppm_row{"ppm", write_ppm, format_variant::none};
inline const format_row ost_row{"ost", write_ostra, format_variant::none};
inline const format_row bmp_row{"bmp", write_bmp, format_variant::none};
inline const format_row rla_row{"rla", write_rla, format_variant::none};
inline const format_row cin_row{"cin", write_cineon, format_variant::none};
inline const format_row yuv_row{"yuv", write_yuv, format_variant::yuv_plain};
inline const format_row yuvs_row{"yuvs", write_yuv, format_variant::yuv_square};
inline const format_row pxb_row{"pxb", write_pxb, format_variant::none};
inline const format_row gif_row{"gif", write_gif, format_variant::none};
inline const format_row pic_row{"pic", write_pic, format_variant::none};
inline const format_row lff_row{"lff", write_lff, format_variant::none};
inline const format_row tif_row{"tif", write_tiff, format_variant::tiff_none};
inline const format_row tiff_row{"tiff", write_tiff, format_variant::tiff_lzw};
inline const format_row jpg_row{"jpg", write_jpeg, format_variant::none};
inline const format_row png_row{"png", write_png, format_variant::none};

inline uint16_t be16(const std::vector<uint8_t> &b, size_t at) {
  return uint16_t(b.at(at) << 8 | b.at(at + 1));
}
inline uint32_t be32(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t(be16(b, at)) << 16 | be16(b, at + 2);
}
inline uint16_t le16(const std::vector<uint8_t> &b, size_t at) {
  return uint16_t(b.at(at + 1) << 8 | b.at(at));
}
inline uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
  return uint32_t(le16(b, at + 2)) << 16 | le16(b, at);
}

}  // namespace writers_test
