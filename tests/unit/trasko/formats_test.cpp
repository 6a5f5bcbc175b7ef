// The format table: its rows in order, the extension test and the choice of a row.
#include "formats.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// The whole list is compared in order, so adding, removing or moving a row means updating it here
// too. "img" has to stay first because RowChoice compares the native fallback's writer with that
// of row 0.
TEST(FormatTable, RowsInOrder) {
  const std::vector<std::string> expected = {"img", "iff", "vrx",  "rgb",  "qrg",  "icon", "bw",  "tga",
                                             "vst", "yuv", "qtl",  "yuvs", "ppm",  "ost",  "bmp", "dib",
                                             "rla", "tif", "tiff", "jpg",  "jpeg", "jfif", "png", "pxb",
                                             "cin", "gif", "lff",  "pri",  "pic",  "exr",
                                             "mov", "mp4"};
  std::vector<std::string> names;
  for (const format_row &row : format_table()) names.push_back(row.name);
  EXPECT_EQ(names, expected);
}

// The word must follow a dot and finish at the end of the name, a "." or a ",": "a.tga,3" passes,
// while "a.tgax" fails on the extra letter and a bare "tga" on the missing dot. Case counts, and a
// near miss such as ".tgb" does not stop the search from reaching a later ".tga".
TEST(FormatTable, ExtensionTest) {
  const struct {
    const char *subject;
    const char *word;
    bool passes;
  } cases[] = {
      {"a.tga", "tga", true},        {"a.tga.rgb", "tga", true},
      {"a.tga,3", "tga", true},      {"a.tgax", "tga", false},
      {"a.tiff", "tif", false},      {"a.TGA", "tga", false},
      {"tga", "tga", false},         {"a.x.tga", "tga", true},
      {"|cat >a.tga", "tga", false}, {"pipe:cat a.tga", "tga", false},
      {"a.tgb.tga", "tga", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(has_extension(c.subject, c.word), c.passes) << c.subject << " " << c.word;
}

// A given word that names a row beats the extension: "picture.bmp" with "tga" gives tga. An
// unknown word such as "foo" is passed over and the name decides, giving bmp. When neither helps,
// the native fallback with its empty name is chosen.
TEST(FormatTable, RowChoice) {
  const struct {
    const char *output;
    std::optional<std::string> word;
    const char *row;  // "" for the native fallback
    format_variant variant;
  } cases[] = {
      {"a.tga.rgb", std::nullopt, "rgb", format_variant::rgb_colour},  // rgb comes before tga
      {"x.tiff", std::nullopt, "tiff", format_variant::tiff_lzw},
      {"x.tif", std::nullopt, "tif", format_variant::tiff_none},
      {"x.yuvs", std::nullopt, "yuvs", format_variant::yuv_square},
      {"x.bw", std::nullopt, "bw", format_variant::rgb_grey},
      {"x.icon", std::nullopt, "icon", format_variant::rgb_icon},
      {"picture", std::string("tiff"), "tiff", format_variant::tiff_lzw},
      {"picture.bmp", std::string("foo"), "bmp", format_variant::none},
      {"picture.bmp", std::string("tga"), "tga", format_variant::none},
      {"picture", std::nullopt, "", format_variant::none},
      {"stdout", std::nullopt, "", format_variant::none},
      {"|cat > x.tga", std::nullopt, "", format_variant::none},
      {"stdout", std::string("png"), "png", format_variant::none},
      // The final extension decides when it is a format word; a word inside the name only otherwise.
      {"logo.bw.png", std::nullopt, "png", format_variant::none},
      {"preview.tif.jpg", std::nullopt, "jpg", format_variant::none},
      {"x.tga.png", std::nullopt, "png", format_variant::none},
      {"x.tiff.tif", std::nullopt, "tif", format_variant::tiff_none},
      {"dir.png/picture.tga", std::nullopt, "tga", format_variant::none},
      {"image_out.tga.0001", std::nullopt, "tga", format_variant::none},
      {"x.tga.Z", std::nullopt, "tga", format_variant::none},
      {"dir.tga/picture", std::nullopt, "", format_variant::none},
  };
  for (const auto &c : cases) {
    const format_row &row = choose_format(c.output, c.word);
    EXPECT_STREQ(row.name, c.row) << c.output;
    // Rows for related words differ in their variant: "tif" expects tiff_none and "tiff" expects
    // tiff_lzw. Checking the name alone would miss two swapped variants.
    EXPECT_EQ(row.variant, c.variant) << c.output;
  }
  // Addresses are compared because an empty name alone would not show that the result is the
  // fallback row itself and not a copy.
  EXPECT_EQ(&choose_format("picture", std::nullopt), &native_fallback_row());
  // An output without a known format is thus written by the same writer as "img".
  EXPECT_EQ(native_fallback_row().writer, format_table()[0].writer);
}

}  // namespace
