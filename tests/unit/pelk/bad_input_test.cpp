// Every reader refuses truncated, corrupt and hostile files with a message saying what is wrong.
#include "pelk/pelk_test_util.h"

using pelk_test::file_bytes;

namespace {

// One row of the table. The word and bytes go to refusal, and message only has to occur somewhere
// in the answer, so the wording around it can change without breaking the row.
struct bad_case {
  const char *name;
  const char *word;
  std::vector<uint8_t> bytes;
  const char *message;  // a part of the expected complaint
};

// Gives the 18-byte TGA header alone, with width and height split low byte first, so 30000
// (0x7530) becomes 0x30, 0x75. Sizes must stay within 0 to 65535 to fit their two bytes.
std::vector<uint8_t> tga_header(int type, int w, int h, int bits, int desc = 0) {
  return file_bytes()
      .u8({0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, w & 255, w >> 8, h & 255, h >> 8, bits, desc})
      .v;
}

// Takes its vector by value, so one base header can serve several rows without being changed.
std::vector<uint8_t> plus(std::vector<uint8_t> a, std::initializer_list<int> b) {
  for (int x : b) a.push_back(uint8_t(x));
  return a;
}

// A 2x1 picture whose pixel data starts at 62: 54 header bytes plus two 4-byte palette entries.
// The colours argument sets only the declared count, so the header can claim more entries than the
// two stored.
std::vector<uint8_t> bmp8(uint32_t colours, std::initializer_list<int> data, int compression = 0) {
  file_bytes f;
  f.text("BM")
      .le32_at(10, 54 + 8)
      .le32_at(14, 40)
      .le32_at(18, 2)
      .le32_at(22, 1)
      .le16_at(26, 1)
      .le16_at(28, 8);
  f.le32_at(30, uint32_t(compression)).le32_at(46, colours);
  // The last field written ends at byte 50, so the header is padded to 54 before the palette is
  // appended.
  f.grow(54);
  f.u8({0, 0, 255, 0, 0, 255, 0, 0}).u8(data);
  return f.v;
}

// Overwrites bytes from position at onward and lengthens the vector when it runs past the end,
// filling a skipped gap with zeros. Writing four bytes at 740 into 740 bytes gives 744.
std::vector<uint8_t> with(std::vector<uint8_t> v, size_t at, std::initializer_list<int> bytes) {
  for (int b : bytes) {
    if (v.size() <= at) v.resize(at + 1);
    v[at++] = uint8_t(b);
  }
  return v;
}

// A 2x1 picture of one channel with run-length rows. The single row offset at 512 says 520 and its
// length at 516 says 3, so three packet bytes appended with plus land exactly where the tables
// point.
std::vector<uint8_t> rgb_rle_header() {
  file_bytes f;
  f.be16_at(0, 474).u8({1, 1}).be16_at(4, 2).be16_at(6, 2).be16_at(8, 1).be16_at(10, 1);
  f.be32_at(512, 520).be32_at(516, 3);
  f.grow(520);
  return f.v;
}

// The packets start at 2048, the value stored at 512, and zeros fill the rest up to 3072, which
// makes a block of 1024 bytes, the value stored at 472.
std::vector<uint8_t> lff_with(std::initializer_list<int> packets) {
  file_bytes f;
  f.le32_at(0, 59627).le16_at(4, 1).text_at(134, "R8G8B8A8").le16_at(460, 1).le16_at(462, 2);
  f.le16_at(472, 1024).le32_at(512, 2048);
  f.grow(2048);
  f.u8(packets);
  f.grow(3072);
  return f.v;
}

std::vector<bad_case> bad_cases() {
  std::vector<uint8_t> pic =
      file_bytes().be32_at(0, 0x5380F634).text_at(88, "PICT").be16_at(92, 2).be16_at(94, 1).v;
  // Byte 107 is the channel mask: 0xE0 means red, green and blue, and pic_no_colour replaces it
  // with 0x10, alpha alone. Packets appended to this base begin at 108.
  pic = with(with(pic, 100, {0, 3}), 104, {0, 8, 2, 0xE0});
  std::vector<uint8_t> pxb =
      file_bytes().text("II").le16_at(2, 1024).le16_at(8, 8).le16_at(10, 4).le16_at(14, 2).le16_at(16, 1).v;
  pxb.resize(1024);
  std::vector<uint8_t> ostra = file_bytes().be16_at(0, 2).be16_at(2, 1).be16_at(8, 24).v;
  std::vector<uint8_t> rla(740);
  rla = with(with(with(rla, 10, {0, 1}), 20, {0, 3}), 658, {0, 8});
  // The row offset reads 0x1000, which is 4096, while the file is resized to 760 bytes.
  rla = with(rla, 740, {0, 0, 0x10, 0});
  rla.resize(760);
  std::vector<uint8_t> cin =
      with(with(std::vector<uint8_t>(2048), 0, {0x80, 0x2A, 0x5F, 0xD7, 0, 0, 8, 0}), 193, {3});
  // The three channel records are 28 bytes apart. Each gets 10 bits at its third byte, then a
  // width and a height of 100. The data offset of 2048 equals the file size, so no pixel data
  // follows.
  for (int c = 0; c < 3; c++) cin = with(cin, 196 + 28 * c + 2, {10, 0, 0, 0, 0, 100, 0, 0, 0, 100});
  cin = with(cin, 681, {5});

  // Each row should break one thing, so that an earlier check does not answer first. In
  // tga_rle_huge_size, 900000000 pixels need at least 7031250 packets of 128 pixels at 5 bytes
  // each, 35156250 bytes, and the 18-byte header makes 35156268.
  return {
      {"tga_truncated", "tga", tga_header(2, 2, 2, 24), "truncated"},
      {"tga_run_past_end", "tga", plus(tga_header(10, 1, 1, 24), {0x81, 1, 2, 3}),
       "past the end of the image"},
      {"tga_huge_size", "tga", tga_header(2, 65535, 65535, 24), "file truncated (a 65535x65535 image"},
      {"tga_rle_huge_size", "tga", tga_header(10, 30000, 30000, 32), "needs at least 35156268 bytes"},
      {"tga_index_outside_map", "tga",
       file_bytes().u8({0, 1, 1, 0, 0, 1, 0, 24, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0, 1, 2, 3, 7}).v,
       "outside the colour map"},
      {"tga_bad_depth", "tga", tga_header(2, 1, 1, 12), "not supported"},
      {"bmp_index_beyond_short_palette", "bmp", bmp8(2, {1, 5, 0, 0}), "outside the palette"},
      {"bmp_truncated_rows", "bmp", bmp8(2, {1}), "truncated"},
      {"bmp_palette_cut_off", "bmp", with(bmp8(2, {}), 46, {0, 1}), "truncated"},
      {"bmp_rle_offset_past_image", "bmp", bmp8(2, {1, 1, 0, 2, 0, 5}, 1), "leaves the image"},
      {"bmp_negative_width", "bmp", with(bmp8(2, {1, 0, 0, 0}), 18, {0xFF, 0xFF, 0xFF, 0xFF}),
       "bad image size"},
      {"ppm_zero_maximum", "ppm", file_bytes().text("P5 1 1 0 ").u8({0}).v, "bad maximum value"},
      {"ppm_sample_above_maximum", "ppm", file_bytes().text("P2 1 1 10 11").v, "above the maximum"},
      {"ppm_truncated", "ppm", file_bytes().text("P6 100 100 255\n").u8({1, 2, 3}).v, "truncated"},
      {"ppm_huge_size", "ppm", file_bytes().text("P6 99999999 99999999 255\n").v, "bad image size"},
      {"rgb_run_past_row", "rgb", plus(rgb_rle_header(), {0x05, 1, 0}), "past the end of the row"},
      {"rgb_short_row", "rgb", plus(rgb_rle_header(), {0x01, 1, 0}), "holds 1 of 2"},
      {"rgb_offset_beyond_file", "rgb", plus(with(rgb_rle_header(), 512, {0x7F, 0, 0, 0}), {0}), "past the end"},
      {"rgb_bad_channel_count", "rgb", with(rgb_rle_header(), 4, {0, 3, 0, 2, 0, 1, 0, 9}),
       "channels not supported"},
      {"ostra_zero_count", "ost", plus(ostra, {0, 1, 2, 3}), "bad packet count"},
      {"ostra_run_past_row", "ost", plus(ostra, {3, 1, 2, 3}), "bad packet count"},
      {"rla_offset_beyond_file", "rla", rla, "past the end"},
      {"rla_bad_depth", "rla", with(rla, 658, {0, 20}), "with 20 bits not supported"},
      {"rla_float_of_16_bits", "rla", with(with(rla, 18, {0, 4}), 658, {0, 16}), "type 4 with 16 bits"},
      {"rla_packets_short_of_the_row", "rla", with(rla, 740, {0, 0, 2, 0xE4, 0, 1, 0x00, 7}), "do not match"},
      {"rla_huge_window_small_file", "rla", with(rla, 14, {0x7F, 0xFF}), "file truncated (a 2x32768 image"},
      {"pic_run_past_row", "pic", plus(pic, {0x83, 1, 2, 3}), "past the end of the row"},
      {"pic_truncated", "pic", plus(pic, {0x01, 1, 2}), "truncated"},
      {"pic_no_colour", "pic", with(pic, 107, {0x10}), "not all present"},
      {"cineon_truncated", "cin", cin, "truncated"},
      {"cineon_twelve_bits", "cin", with(cin, 198, {12}), "bits per channel"},
      {"pxb_run_past_row", "pxb", plus(pxb, {3, 1, 2, 3, 4}), "passes the end of the row"},
      {"pxb_truncated", "pxb", plus(pxb, {1, 1, 2, 3, 4}), "truncated"},
      {"lff_unknown_packet", "lff", lff_with({0x00, 0x30, 1, 2, 3, 4}), "unknown packet type"},
      {"lff_run_past_image", "lff", lff_with({0x00, 0x20, 5, 1, 2, 3, 4}), "passes the end"},
      {"lff_missing_blocks", "lff", lff_with({0, 0}), "truncated"},
      {"yuv_wrong_size", "yuv", std::vector<uint8_t>(1440 * 100), "not a frame"},
      {"png_truncated", "png", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}, "PNG"},
      {"jpeg_garbage", "jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 2, 0xFF, 0xD9}, "JPEG"},
      {"tiff_garbage", "tiff", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}, "TIFF"},
      {"gif_truncated", "gif", file_bytes().text("GIF89a").u8({1, 0, 1, 0, 0, 0, 0}).v, "GIF"},
  };
}

// The empty fixture makes each table row a test of its own, so one failing row does not hide the
// others.
class reader_bad : public ::testing::TestWithParam<bad_case> {};

TEST_P(reader_bad, refuses_with_message) {
  const bad_case &c = GetParam();
  std::string why = pelk_test::refusal(c.word, c.bytes);
  EXPECT_NE(why.find(c.message), std::string::npos) << why;
}

// The row name becomes the test name, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(pelk, reader_bad, ::testing::ValuesIn(bad_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A header that asks for more memory than allowed is refused before anything is allocated.
TEST(reader_limits, pixel_memory_bound) {
  std::vector<uint8_t> tga = tga_header(10, 4000, 4000, 32);
  // Pads the file to the least its packets could take, 125000 packets of 5 bytes, so that it is
  // not refused as truncated first. The pixels would take 64000000 bytes against a limit of
  // 1048576.
  tga.resize(tga.size() + 4000 * 4000 / 128 * 5);
  pelk::limits small;
  small.max_bytes = 1 << 20;
  std::string why = pelk_test::refusal("tga", tga, small);
  EXPECT_NE(why.find("more than the limit"), std::string::npos) << why;
}

}  // namespace

// Inputs that once crashed a reader or took gigabytes (kept from fuzzing) are now refused with a message.
TEST(reader_regressions, fuzz_finds_are_refused) {
  struct {
    const char *file, *word, *message;
  } cases[] = {
      {"pelk_gif_error_without_text.gif", "gif", "GIF: "},
      {"pelk_png_huge_allocation.png", "png", "PNG: file truncated"},  // a text chunk claiming 1.98 GB
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> bytes = pelk_test::fixture_bytes(c.file);
    // An empty fixture stops the test here with the file's name, so it cannot be mistaken for a
    // reader's refusal.
    ASSERT_FALSE(bytes.empty()) << c.file;
    std::string why = pelk_test::refusal(c.word, bytes);
    EXPECT_NE(why.find(c.message), std::string::npos) << c.file << ": " << why;
  }
}
