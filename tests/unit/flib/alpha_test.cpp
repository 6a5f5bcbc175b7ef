// Straight and associated colour: the arithmetic, the record in the file, and rows turned on delivery.
#include "flib/alpha.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "flib/bytes.h"
#include "flib/error.h"
#include "flib/image.h"
#include "test_files.h"

namespace {

TEST(alpha, ValuesRoundToNearest) {
  // Both results start from the same c and a; they are not a round trip. For c 3 and a 128,
  // associating gives 3*128/255 = 1.51, rounded to 2, and dissociating gives 3*255/128 = 5.98,
  // rounded to 6.
  struct row {
    const char *what;
    uint32_t c, a, max, associated, straight;  // associate(c, a) and dissociate(c, a)
  };
  const row rows[] = {
      {"a white ball's edge: 48 of 48 is full white", 48, 48, 255, 9, 255},
      {"half of half", 128, 128, 255, 64, 255},
      {"alpha 0 gives colour 0 both ways", 200, 0, 255, 0, 0},
      {"opaque keeps the value", 77, 255, 255, 77, 77},
      {"rounds up at .5 and above", 3, 128, 255, 2, 6},
      {"colour above alpha is limited to full", 200, 100, 255, 78, 255},
      {"16 bits, a half rounds up", 16384, 32768, 65535, 8192, 32768},
      {"16 bits, the edge of white", 12336, 12336, 65535, 2322, 65535},
  };
  for (const row &r : rows) {
    EXPECT_EQ(fl_associate_value(r.c, r.a, r.max), r.associated) << r.what;
    EXPECT_EQ(fl_dissociate_value(r.c, r.a, r.max), r.straight) << r.what;
  }
}

TEST(alpha, EveryStraightByteSurvivesAssociationWhereAlphaAllowsIt) {
  // Associating and dissociating again is exact for every colour and alpha at full and half coverage.
  for (uint32_t a : {255u, 128u})
    for (uint32_t c = 0; c < 256; c++) {
      uint32_t back = fl_dissociate_value(fl_associate_value(c, a, 255), a, 255);
      // Opaque colours must come back exactly, while half coverage may be off by one because fewer
      // associated values are left: 1 and 2 both associate to 1, which comes back as 2. The casts
      // to int keep a negative difference from wrapping as unsigned.
      EXPECT_LE(std::abs(int(back) - int(c)), a == 255 ? 0 : 1) << c << " " << a;
    }
}

TEST(alpha, RowsInEveryShape) {
  // B, G, R, A at 8 bits; A, grey (the packed grey layout); 16-bit little-endian B, G, R, A.
  uint8_t bgra[8] = {10, 20, 30, 128, 1, 2, 3, 0};
  // The braces give channels per pixel, the index of alpha and bytes per channel. 10 at alpha 128
  // is 5.02, so 5; the second pixel has alpha 0 and loses its colour.
  fl_alpha_convert(bgra, 2, {4, 3, 1}, FL_ALPHA_STRAIGHT, FL_ALPHA_ASSOCIATED);
  EXPECT_EQ(std::vector<uint8_t>(bgra, bgra + 8), (std::vector<uint8_t>{5, 10, 15, 128, 0, 0, 0, 0}));

  uint8_t ag[4] = {51, 51, 0, 9};
  // Alpha is at index 0 here. Grey 51 at alpha 51 is full, 255, and the grey 9 under alpha 0
  // becomes 0.
  fl_alpha_convert(ag, 2, {2, 0, 1}, FL_ALPHA_ASSOCIATED, FL_ALPHA_STRAIGHT);
  EXPECT_EQ(std::vector<uint8_t>(ag, ag + 4), (std::vector<uint8_t>{51, 255, 0, 0}));

  uint8_t wide[8];
  // The first colour equals alpha and becomes full. The second is half of it: 6168*65535/12336 =
  // 32767.5, which rounds up to 32768.
  fl_put_le16(wide, 0x3030);
  fl_put_le16(wide + 2, 0x1818);
  fl_put_le16(wide + 4, 0);
  fl_put_le16(wide + 6, 0x3030);
  fl_alpha_convert(wide, 1, {4, 3, 2}, FL_ALPHA_ASSOCIATED, FL_ALPHA_STRAIGHT);
  EXPECT_EQ(fl_get_le16(wide), 65535);
  EXPECT_EQ(fl_get_le16(wide + 2), 32768);
  EXPECT_EQ(fl_get_le16(wide + 4), 0);
  EXPECT_EQ(fl_get_le16(wide + 6), 0x3030);

  float f[8] = {0.25f, 0.5f, 4.0f, 0.5f, 1, 1, 1, 0};
  // Floats are divided without the limit that integer values have: 4.0 at alpha 0.5 becomes 8.0.
  // Alpha 0 still gives colour 0, with no division by zero.
  fl_alpha_convert_float(f, 2, 4, 3, FL_ALPHA_ASSOCIATED, FL_ALPHA_STRAIGHT);
  EXPECT_FLOAT_EQ(f[0], 0.5f);
  EXPECT_FLOAT_EQ(f[2], 8.0f);  // values above 1 stay
  EXPECT_FLOAT_EQ(f[4], 0.0f);
}

// A 2 x 1 image, B, G, R, A pixels, written with the form given; `bytes` per channel.
std::string write_image(const scratch_dir &dir, const char *name, int mode, int bytes, const uint8_t *row) {
  std::string path = dir / name;
  fl_image *img = fl_image_create(path.c_str(), "w");
  EXPECT_NE(img, nullptr);
  // Size, channels, depth and alpha mode all go in before the first row, since the header is
  // written by then and a later change of mode is refused.
  fl_image_set_size(img, 2, 1);
  fl_image_set_channels(img, FL_CH_COLOUR | FL_CH_ALPHA);
  fl_image_set_depth(img, bytes);
  EXPECT_EQ(fl_image_set_alpha_mode(img, mode), 0);
  EXPECT_EQ(fl_image_get_alpha_mode(img), mode);
  EXPECT_EQ(fl_image_put_row(img, row, nullptr), 0);
  // The close is checked too, because callers open the finished file again by the path returned.
  EXPECT_EQ(fl_close(img), 0);
  return path;
}

TEST(alpha, TheRecordTravelsWithTheFileAndRowsComeInTheFormAsked) {
  scratch_dir dir;
  const uint8_t straight[8] = {255, 255, 255, 48, 40, 80, 120, 0};
  std::string path = write_image(dir, "s.img", FL_ALPHA_STRAIGHT, 1, straight);
  // The same bytes are stored under the other mode, so any difference on reading comes from the
  // record and not from the pixels.
  std::string plain = write_image(dir, "a.img", FL_ALPHA_ASSOCIATED, 1, straight);

  // Each case opens a file, may ask for a form, and compares the mode reported and the bytes
  // delivered. White at alpha 48 becomes 48 when associated. The pixel with alpha 0 keeps its
  // hidden colour only while no conversion takes place; asked for in the other form, it turns to
  // zeros.
  struct row {
    const char *what;
    const std::string *file;
    int asked;  // -1: nothing asked
    bool copy;  // fl_image_read_row rather than fl_image_get_row
    int mode;
    std::vector<uint8_t> pixels;
  };
  const row rows[] = {
      {"straight as it is", &path, -1, false, FL_ALPHA_STRAIGHT, {255, 255, 255, 48, 40, 80, 120, 0}},
      {"straight asked straight",
       &path,
       FL_ALPHA_STRAIGHT,
       true,
       FL_ALPHA_STRAIGHT,
       {255, 255, 255, 48, 40, 80, 120, 0}},
      {"straight asked associated",
       &path,
       FL_ALPHA_ASSOCIATED,
       false,
       FL_ALPHA_ASSOCIATED,
       {48, 48, 48, 48, 0, 0, 0, 0}},
      {"straight copied associated",
       &path,
       FL_ALPHA_ASSOCIATED,
       true,
       FL_ALPHA_ASSOCIATED,
       {48, 48, 48, 48, 0, 0, 0, 0}},
      {"no record is associated",
       &plain,
       -1,
       false,
       FL_ALPHA_ASSOCIATED,
       {255, 255, 255, 48, 40, 80, 120, 0}},
      {"associated asked straight",
       &plain,
       FL_ALPHA_STRAIGHT,
       true,
       FL_ALPHA_STRAIGHT,
       {255, 255, 255, 48, 0, 0, 0, 0}},
  };
  for (const row &r : rows) {
    fl_image *img = fl_image_create(r.file->c_str(), "r");
    ASSERT_NE(img, nullptr) << r.what;
    // The form is asked for before the first row is fetched, and the mode reported must then be
    // the one delivered, not the one stored.
    if (r.asked >= 0) fl_image_set_alpha_mode(img, r.asked);
    EXPECT_EQ(fl_image_get_alpha_mode(img), r.mode) << r.what;
    std::vector<uint8_t> got(8);
    // Two pixels of four one-byte channels.
    if (r.copy) {
      ASSERT_EQ(fl_image_read_row(img, got.data(), nullptr), 0) << r.what;
    } else {
      uint8_t *c = nullptr;
      ASSERT_EQ(fl_image_get_row(img, &c, nullptr), 0) << r.what;
      // This call hands out a pointer instead of filling the test's buffer, so the bytes are
      // copied while the image is still open.
      got.assign(c, c + 8);
    }
    EXPECT_EQ(got, r.pixels) << r.what;
    fl_close(img);
  }
}

TEST(alpha, WidenedRowsTurnAtSixteenBits) {
  scratch_dir dir;
  const uint8_t px[8] = {0, 0, 3, 128, 0, 0, 0, 255};
  std::string path = write_image(dir, "w.img", FL_ALPHA_STRAIGHT, 1, px);
  fl_image *img = fl_image_create(path.c_str(), "r");
  ASSERT_NE(img, nullptr);
  // Asking for two bytes per channel on a one-byte file widens each value by 257, so the two
  // pixels need 16 bytes. Widening has to come before the alpha arithmetic, or the rounding of the
  // 8-bit result would be magnified.
  fl_image_set_depth(img, 2);
  fl_image_set_alpha_mode(img, FL_ALPHA_ASSOCIATED);
  uint8_t row[16];
  ASSERT_EQ(fl_image_read_row(img, row, nullptr), 0);
  // 771 (3 * 257) at 32896 of 65535 is 387, not the 514 (2 * 257) that 8-bit arithmetic would give.
  EXPECT_EQ(fl_get_le16(row + 4), 387);
  // Alpha is widened but never multiplied by itself.
  EXPECT_EQ(fl_get_le16(row + 6), 128 * 257);
  fl_close(img);
}

TEST(alpha, PackedGreyWithAlphaKeepsAlphaFirst) {
  scratch_dir dir;
  std::string path = dir / "g.img";
  fl_image *img = fl_image_create(path.c_str(), "w");
  ASSERT_NE(img, nullptr);
  fl_image_set_size(img, 1, 1);
  // Alpha without the colour flag makes a grey image with alpha. Rows are still put as four-byte
  // pixels, here with three equal colour bytes.
  fl_image_set_channels(img, FL_CH_ALPHA);
  fl_image_set_alpha_mode(img, FL_ALPHA_STRAIGHT);
  const uint8_t px[4] = {200, 200, 200, 51};
  ASSERT_EQ(fl_image_put_row(img, px, nullptr), 0);
  fl_close(img);
  img = fl_image_create(path.c_str(), "r");
  ASSERT_NE(img, nullptr);
  // Packed delivery shrinks the pixel to two bytes, alpha and then grey, so the conversion must
  // take its alpha from the first byte. Grey 200 at alpha 51 is 200*51/255 = 40 exactly.
  fl_image_set_flags(img, FL_IMG_PACKED, 1);
  fl_image_set_alpha_mode(img, FL_ALPHA_ASSOCIATED);
  uint8_t row[2];
  ASSERT_EQ(fl_image_read_row(img, row, nullptr), 0);
  EXPECT_EQ(row[0], 51);
  EXPECT_EQ(row[1], 40);
  fl_close(img);
}

TEST(alpha, AResampledImageIsAssociated) {
  scratch_dir dir;
  const uint8_t px[8] = {255, 255, 255, 255, 255, 0, 0, 0};  // white and a transparent red
  std::string path = write_image(dir, "z.img", FL_ALPHA_STRAIGHT, 1, px);
  fl_image *img = fl_image_create(path.c_str(), "r");
  ASSERT_NE(img, nullptr);
  // A new size on an image opened for reading asks for resampling, here two pixels mixed into one.
  // The mode then reads associated although the file was recorded as straight.
  ASSERT_EQ(fl_image_set_size(img, 1, 1), 0);
  EXPECT_EQ(fl_image_get_alpha_mode(img), FL_ALPHA_ASSOCIATED);
  // Asking for straight again turns the mixed row back after resampling. Mixing straight values
  // instead would leave the first byte at 255 and pull the third down to about half.
  fl_image_set_alpha_mode(img, FL_ALPHA_STRAIGHT);
  uint8_t *c = nullptr;
  ASSERT_EQ(fl_image_get_row(img, &c, nullptr), 0);
  // The transparent red adds nothing: the mix is white at half coverage, not pink.
  EXPECT_EQ(c[0], c[2]);
  // One step below full is allowed for rounding on the way through the associated form.
  EXPECT_GE(c[0], 254);
  fl_close(img);
}

TEST(alpha, RecordIsRefusedAfterTheHeaderAndOtherFieldsStillTravel) {
  scratch_dir dir;
  std::string path = dir / "f.img";
  fl_image *img = fl_image_create(path.c_str(), "w");
  ASSERT_NE(img, nullptr);
  fl_image_set_size(img, 1, 1);
  const uint32_t kept = 0x1234'5610;
  // The length 3 leaves out the string's closing zero, and the same 3 is expected back from the
  // copy.
  fl_image_set_field(img, kept, 3, "abc");
  fl_image_set_alpha_mode(img, FL_ALPHA_STRAIGHT);
  const uint8_t px[4] = {1, 2, 3, 4};
  ASSERT_EQ(fl_image_put_row(img, px, nullptr), 0);
  // The first row has already put the header in the file, so the mode can no longer be recorded
  // and the call must say so.
  EXPECT_EQ(fl_image_set_alpha_mode(img, FL_ALPHA_ASSOCIATED), FL_HEADER_WRITTEN);
  fl_close(img);

  fl_image *in = fl_image_create(path.c_str(), "r");
  fl_image *out = fl_image_create((dir / "o.img").c_str(), "w");
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  // Copied before any row is put to the output, while its header can still take fields.
  ASSERT_EQ(fl_image_copy_fields(out, in), 0);
  // The record is the writer's to give: copying fields alone never claims straight colour.
  EXPECT_EQ(fl_image_get_alpha_mode(out), FL_ALPHA_ASSOCIATED);
  // With no destination given, the call returns just the length of the field, which is enough to
  // show that it was copied.
  EXPECT_EQ(fl_image_get_field(out, kept, nullptr), 3);
  fl_close(in);
  fl_close(out);
}

}  // namespace
