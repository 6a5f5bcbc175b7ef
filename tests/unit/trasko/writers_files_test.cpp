// Whole output files of the writers, from native images: headers and rows byte for byte, failures.
#include <gtest/gtest.h>

#include <cstring>

#include "writers_images.h"

namespace {

using namespace writers_test;
using bytes = std::vector<uint8_t>;

const pixel red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};

// A 3 x 2 colour picture: top row red, green, blue; bottom row white, white, red with alpha 0x80.
picture small_colour(unsigned channels = FL_CH_COLOUR) {
  // The pixels are listed top row first. The 0x80 matters only when channels includes FL_CH_ALPHA;
  // without it writers see that pixel as opaque, as the icon check in the RgbFile test shows.
  picture p{3, 2, channels, 1, 0, 0, {}};
  p.pixels = {red, green, blue, white, white, {255, 0, 0, 0x80}};
  return p;
}

// The start is held to the size, so a file that came out too short yields an empty result and a
// failed comparison, not an iterator past the end.
bytes tail(const bytes &b, size_t from) {
  return bytes(b.begin() + std::min(from, b.size()), b.end());
}

// The header is five 16-bit fields, high byte first. The vertical offset is turned round to count
// from the other edge: with height 2 and y 1 it is 2 - 1 - 1 = 0.
TEST(OstraFile, HeaderAndTopRowFirst) {
  picture p = small_colour();
  p.x = 5;
  p.y = 1;
  const run_result r = run_writer(ost_row, write_native(p, "ostra.iff"));
  const bytes expected = {0, 3,   0,   2,   0, 5, 0,   0,  0, 24,         // w, h, x, h - y - 1, 24
                          1, 0,   0,   255, 1, 0, 255, 0,  1, 255, 0, 0,  // red, green, blue
                          2, 255, 255, 255, 1, 0, 0,   255};              // white x2, red (alpha ignored)
  EXPECT_EQ(r.bytes, expected);
  EXPECT_EQ(r.messages, "");
}

// A row of three pixels has 9 bytes and is padded to 12, the next multiple of four, which gives 54
// + 2 x 12 = 78 bytes in all. The header fields are little-endian.
TEST(BmpFile, RowSizeAndBottomRowFirst) {
  const run_result r = run_writer(bmp_row, write_native(small_colour(), "bmp.iff"));
  ASSERT_EQ(r.bytes.size(), 54 + 2 * 12u);
  EXPECT_EQ(le32(r.bytes, 2), 78u);
  EXPECT_EQ(le32(r.bytes, 10), 54u);
  EXPECT_EQ(le32(r.bytes, 18), 3u);
  EXPECT_EQ(le32(r.bytes, 22), 2u);
  EXPECT_EQ(le16(r.bytes, 28), 24);
  EXPECT_EQ(tail(r.bytes, 54),
            (bytes{255, 255, 255, 255, 255, 255, 0,   0, 255, 0, 0, 0,  // bottom row, padded
                   0,   0,   255, 0,   255, 0,   255, 0, 0,   0, 0, 0}));

  picture one = make_picture(1, 1, FL_CH_COLOUR, [](int, int) { return blue; });
  const run_result w1 = run_writer(bmp_row, write_native(one, "bmp1.iff"));
  EXPECT_EQ(tail(w1.bytes, 54), (bytes{255, 0, 0, 0})) << "width 1: row size 4";
  picture four = make_picture(4, 1, FL_CH_COLOUR, [](int, int) { return green; });
  EXPECT_EQ(run_writer(bmp_row, write_native(four, "bmp4.iff")).bytes.size(), 54 + 12u)
      << "width 4: no padding";
}

// After the 512-byte header come two tables of 32-bit entries, first the starts and then the
// lengths of the packed rows. The entry for a row and channel is number row + channel x height.
// With 2 rows and 4 channels each table takes 32 bytes, so the packets begin at 512 + 64.
TEST(RgbFile, HeaderTablesAndVariants) {
  const run_result r = run_writer(rgb_row, write_native(small_colour(FL_CH_COLOUR | FL_CH_ALPHA), "rgb.iff"),
                                  {}, temp_dir() + "/name.rgb");
  const bytes &b = r.bytes;
  ASSERT_GT(b.size(), 512u + 2 * 4 * 8);
  EXPECT_EQ(be16(b, 0), 474);
  EXPECT_EQ(b[2], 1);
  EXPECT_EQ(b[3], 1);
  EXPECT_EQ(be16(b, 4), 3);
  EXPECT_EQ(be16(b, 6), 3);
  EXPECT_EQ(be16(b, 8), 2);
  EXPECT_EQ(be16(b, 10), 4);
  EXPECT_EQ(be32(b, 16), 255u);
  // Only the last part of the output path is stored, without the directory.
  EXPECT_STREQ(reinterpret_cast<const char *>(&b[24]), "name.rgb");
  // Rows arrive bottom row first: row 0 is white, white, red. Channel R of row 0 is 255 x 3.
  const uint32_t start = be32(b, 512 + 4 * (0 + 0 * 2)), length = be32(b, 512 + 32 + 4 * (0 + 0 * 2));
  EXPECT_EQ(start, 512u + 64);
  EXPECT_EQ(bytes(b.begin() + start, b.begin() + start + length), (bytes{0x03, 255, 0x00}));
  // Alpha of row 0: 255, 255, 0x80; the last two values always come out as repeat packets.
  const uint32_t a_start = be32(b, 512 + 4 * (0 + 3 * 2)), a_length = be32(b, 512 + 32 + 4 * (0 + 3 * 2));
  EXPECT_EQ(bytes(b.begin() + a_start, b.begin() + a_start + a_length),
            (bytes{0x81, 255, 0x01, 255, 0x01, 0x80, 0x00}));
  // Channel G of row 1 (red, green, blue): 0 255 0.
  const uint32_t g_start = be32(b, 512 + 4 * (1 + 1 * 2)), g_length = be32(b, 512 + 32 + 4 * (1 + 1 * 2));
  EXPECT_EQ(bytes(b.begin() + g_start, b.begin() + g_start + g_length),
            (bytes{0x81, 0, 0x01, 255, 0x01, 0, 0}));

  // bw of a colour input: luminance; icon: four channels at one byte even without alpha.
  const std::string colour = write_native(small_colour(), "rgb3.iff");
  const bytes bw = run_writer(bw_row, colour).bytes;
  EXPECT_EQ(be16(bw, 10), 1);
  // Entry 1 is row 1 of the single channel, the top row, whose first pixel is red. Adding 1 to the
  // start skips the count byte, and 77 x 255 / 256 is cut to 76.
  const uint32_t lum_start = be32(bw, 512 + 4 * 1);
  EXPECT_EQ(bw[lum_start + 1], (77 * 255) >> 8) << "red's luminance";
  const bytes icon = run_writer(icon_row, colour).bytes;
  EXPECT_EQ(be16(icon, 10), 4);
  const uint32_t icon_alpha = be32(icon, 512 + 4 * (0 + 3 * 2));
  EXPECT_EQ(bytes(icon.begin() + icon_alpha, icon.begin() + icon_alpha + 3), (bytes{0x03, 255, 0x00}));

  // A grey input with alpha in bw: two channels, the second is alpha.
  picture grey = make_picture(2, 1, FL_CH_ALPHA, [](int x, int) {
    return pixel{90, 90, 90, uint16_t(x ? 7 : 9)};
  });
  const bytes la = run_writer(bw_row, write_native(grey, "la.iff")).bytes;
  EXPECT_EQ(be16(la, 10), 2);
  // With one row the table index is simply the channel number: 0 for grey, 1 for alpha.
  const uint32_t la_alpha = be32(la, 512 + 4 * 1), la_grey = be32(la, 512);
  EXPECT_EQ(bytes(la.begin() + la_grey, la.begin() + la_grey + 3), (bytes{0x02, 90, 0x00}));
  EXPECT_EQ(bytes(la.begin() + la_alpha, la.begin() + la_alpha + 5), (bytes{0x01, 9, 0x01, 7, 0x00}));
}

TEST(RgbFile, SixteenBitInput) {
  // Red is constant and blue is 0 then 1, so the red channel shows a repeat of two and the blue
  // one two repeats of one, all with 16-bit counts.
  picture p = make_picture(
      2, 1, FL_CH_COLOUR,
      [](int x, int) {
        return pixel{0x1234, 0xFFFF, uint16_t(x), 0xFFFF};
      },
      2);
  const bytes b = run_writer(rgb_row, write_native(p, "rgb16.iff")).bytes;
  EXPECT_EQ(b[3], 2);
  EXPECT_EQ(be32(b, 16), 65535u);
  const uint32_t red_start = be32(b, 512);
  EXPECT_EQ(bytes(b.begin() + red_start, b.begin() + red_start + 6), (bytes{0, 2, 0x12, 0x34, 0, 0}));
  const uint32_t blue_start = be32(b, 512 + 4 * 2);
  EXPECT_EQ(bytes(b.begin() + blue_start, b.begin() + blue_start + 10),
            (bytes{0, 1, 0, 0, 0, 1, 0, 1, 0, 0}));
  // The icon variant stays at one byte per channel.
  const bytes icon = run_writer(icon_row, write_native(p, "icon16.iff")).bytes;
  EXPECT_EQ(icon[3], 1);
  // The byte after the count is 0x12, the high byte of 0x1234: 16-bit values are reduced by
  // keeping their upper half.
  EXPECT_EQ(icon[be32(icon, 512) + 1], 0x12);
}

// Type 10 is run-length coded colour and type 11 run-length coded grey. The last header byte gives
// the number of alpha bits, 8 or 0; its origin bits stay clear, which tells readers that the
// bottom row comes first.
TEST(TargaFile, HeaderAndTypes) {
  const bytes b =
      run_writer(tga_row, write_native(small_colour(FL_CH_COLOUR | FL_CH_ALPHA), "tga.iff")).bytes;
  const bytes header = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 32, 8};
  EXPECT_EQ(bytes(b.begin(), b.begin() + 18), header);
  // Bottom row first: run of two white, raw red with alpha 0x80.
  EXPECT_EQ(bytes(b.begin() + 18, b.begin() + 18 + 10),
            (bytes{0x81, 255, 255, 255, 255, 0x00, 0, 0, 255, 0x80}));
  picture grey = make_picture(1, 1, 0, [](int, int) { return pixel{77, 77, 77, 255}; });
  const bytes g = run_writer(tga_row, write_native(grey, "tgagrey.iff")).bytes;
  EXPECT_EQ(g, (bytes{0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 8, 0, 0x00, 77}));
}

TEST(PpmFile, TopRowFirst) {
  const bytes b = run_writer(ppm_row, write_native(small_colour(), "ppm.iff")).bytes;
  const std::string head = "P6\n3 2\n255\n";
  // Three bytes for each of the six pixels follow the text header, with no padding between rows.
  ASSERT_EQ(b.size(), head.size() + 18);
  EXPECT_EQ(std::string(b.begin(), b.begin() + head.size()), head);
  EXPECT_EQ(tail(b, head.size()),
            (bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0}));
}

// The file has a 740-byte header, a table with one 32-bit offset per row, and then the rows, all
// high byte first. Within a row each channel is a block with a 16-bit byte count in front of its
// packets. Two rows make the table 8 bytes long, so the first row starts at 748.
TEST(RlaFile, HeaderOffsetsAndChannels) {
  const bytes b = run_writer(rla_row, write_native(small_colour(FL_CH_COLOUR | FL_CH_ALPHA), "rla.iff"), {},
                             temp_dir() + "/shot.rla")
                      .bytes;
  ASSERT_GT(b.size(), 748u);
  // Two equal windows, each given as left, right, bottom, top with inclusive ends: 0 to 2 and 0 to
  // 1 for a picture of 3 x 2.
  EXPECT_EQ(bytes(b.begin(), b.begin() + 16), (bytes{0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1}));
  EXPECT_EQ(be16(b, 16), 1);
  EXPECT_EQ(be16(b, 20), 3);
  EXPECT_EQ(be16(b, 22), 1) << "matte channel for alpha";
  EXPECT_EQ(be16(b, 26), 0xFFFE);
  EXPECT_STREQ(reinterpret_cast<const char *>(&b[28]), " 1.0");
  EXPECT_STREQ(reinterpret_cast<const char *>(&b[144]), "shot.rla");
  EXPECT_STREQ(reinterpret_cast<const char *>(&b[464]), "unknown");
  EXPECT_STREQ(reinterpret_cast<const char *>(&b[580]), "rgb");
  EXPECT_EQ(be16(b, 658), 8);
  EXPECT_EQ(be16(b, 666), 32);
  EXPECT_EQ(be32(b, 740), 748u);
  // Row 0 (bottom: white, white, red/0x80): R a repeat of 3, G 255 255 0, B 255 255 0, A 255 255 0x80.
  const bytes row0 = {0, 2,    0x02, 255, 0, 4, 0xFD, 255,  255, 0,   0,
                      4, 0xFD, 255,  255, 0, 0, 4,    0xFD, 255, 255, 0x80};
  EXPECT_EQ(bytes(b.begin() + 748, b.begin() + 748 + row0.size()), row0);
  // The second offset follows from the packed size of the first row: 4 bytes for R and 6 for each
  // of G, B and A make 22, so row 1 starts at 770.
  EXPECT_EQ(be32(b, 744), 748u + row0.size());
}

TEST(RlaFile, SixteenBitBytePlanes) {
  picture p = make_picture(
      2, 1, FL_CH_COLOUR,
      [](int x, int) {
        return pixel{uint16_t(0x1234 + x), 0, 0, 0xFFFF};
      },
      2);
  const bytes b = run_writer(rla_row, write_native(p, "rla16.iff")).bytes;
  EXPECT_EQ(be16(b, 658), 16);
  EXPECT_EQ(be16(b, 22), 0);
  // R: high bytes 0x12 0x12, then low bytes 0x34 0x35, each plane its own packets.
  EXPECT_EQ(bytes(b.begin() + 744, b.begin() + 744 + 8), (bytes{0, 6, 0xFE, 0x12, 0x12, 0xFE, 0x34, 0x35}));
}

// After a header of 2048 bytes each pixel takes one 32-bit word, high byte first. It holds three
// values of 10 bits, starting at bits 22, 12 and 2, and the two lowest bits stay 0. Pure red is
// therefore 1023 << 22, or 0xFFC00000.
TEST(CineonFile, HeaderAndWords) {
  const run_result r = run_writer(cin_row, write_native(small_colour(), "film.iff"));
  const bytes &b = r.bytes;
  ASSERT_EQ(b.size(), 2048 + 6 * 4u);
  EXPECT_EQ(be32(b, 0), 0x802A5FD7u);
  EXPECT_EQ(be32(b, 20), 2048u + 24);
  EXPECT_STREQ(reinterpret_cast<const char *>(&b[32]), "film.iff");
  EXPECT_EQ(b[193], 3);
  // The channel descriptions start at 196 and take 28 bytes each, so this byte belongs to the
  // second one.
  EXPECT_EQ(b[196 + 28 + 1], 2);
  EXPECT_EQ(b[196 + 2], 10);
  EXPECT_EQ(be32(b, 196 + 4), 3u);
  EXPECT_EQ(be32(b, 196 + 20), 0x447FC000u) << "1023.0";
  EXPECT_EQ(b[681], 5);
  EXPECT_EQ(be32(b, 980), 0x3F800000u) << "gamma 1.0";
  EXPECT_EQ(be32(b, 2048), 0xFFC00000u) << "red, top row first";
  // Twelve bytes are the three words of the top row, so this is the first pixel of the bottom row.
  EXPECT_EQ(be32(b, 2048 + 12), 0xFFFFFFFCu) << "white";
}

// Records have five bytes each: the bottom row needs two, the top row three, since its colours all
// differ. The last record of each row has count 0. The picture's offset, 4 and 9, ends the header
// fields compared here, low byte first.
TEST(PxbFile, HeaderAndRecords) {
  picture p = small_colour(FL_CH_COLOUR | FL_CH_ALPHA);
  p.x = 4;
  p.y = 9;
  const bytes b = run_writer(pxb_row, write_native(p, "pxb.iff")).bytes;
  ASSERT_EQ(b.size(), 1024 + 10 + 15u);
  EXPECT_EQ(bytes(b.begin(), b.begin() + 22),
            (bytes{'I', 'I', 0, 4, 2, 0, 1, 0, 8, 0, 4, 0, 0, 0, 3, 0, 2, 0, 4, 0, 9, 0}));
  // Bottom row first: white x2, then red with alpha 0x80 (stored as 255 - A).
  EXPECT_EQ(tail(b, 1024), (bytes{2, 255, 255, 255, 0, 0, 255, 0,   0, 0x7F,  // row 0
                                  1, 255, 0,   0,   0, 1, 0,   255, 0, 0,    0, 0, 0, 255, 0}));
}

TEST(PicFile, HeaderWithAndWithoutAlpha) {
  const bytes b = run_writer(pic_row, write_native(small_colour(), "pic.iff")).bytes;
  EXPECT_EQ(be32(b, 0), 0x5380F634u);
  EXPECT_STREQ(reinterpret_cast<const char *>(&b[8]), "Converted by trasko");
  EXPECT_EQ(std::string(b.begin() + 88, b.begin() + 92), "PICT");
  EXPECT_EQ(be16(b, 92), 3);
  EXPECT_EQ(be16(b, 94), 2);
  // This is width divided by height as a 32-bit float, 3 / 2.
  EXPECT_EQ(be32(b, 96), 0x3FC00000u) << "ratio 1.5";
  EXPECT_EQ(be16(b, 100), 3);
  // One description of four bytes covers the colour channels. Its first byte is 0 because no other
  // description follows, and the rows start right after it at 108.
  EXPECT_EQ(bytes(b.begin() + 104, b.begin() + 108), (bytes{0, 8, 2, 0xE0}));
  // Top row first: red, green, blue as a literal of 3; then white x2 (run), red (literal).
  EXPECT_EQ(tail(b, 108),
            (bytes{0x02, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0x81, 255, 255, 255, 0x00, 255, 0, 0}));

  const bytes a =
      run_writer(pic_row, write_native(small_colour(FL_CH_COLOUR | FL_CH_ALPHA), "pica.iff")).bytes;
  // With alpha there are two descriptions; the 1 at the front of the first says that another
  // follows. They push the rows back to 112.
  EXPECT_EQ(bytes(a.begin() + 104, a.begin() + 112), (bytes{1, 8, 2, 0xE0, 0, 8, 2, 0x10}));
  // Each row stores its colour packets first and its alpha packets after them. The top row's
  // colours are a literal of 1 + 9 bytes, so its alpha starts 10 bytes in: 0x82 is a run of three.
  EXPECT_EQ(bytes(a.begin() + 112 + 10, a.begin() + 112 + 12), (bytes{0x82, 255})) << "alpha of the top row";
}

TEST(LffFile, HeaderBlocksAndPackets) {
  // Row 0 of 300 equal pixels takes a run packet; row 1 of all-different pixels a literal one.
  picture p = make_picture(300, 2, FL_CH_COLOUR | FL_CH_ALPHA, [](int x, int y) {
    // y counts from the top, so the equal row is the bottom one and reaches the writer first. The
    // other row spreads x over two channels, because one 8-bit channel would repeat itself after
    // 256 of the 300 pixels.
    return y == 1 ? pixel{1, 2, 3, 4} : pixel{uint16_t(x & 0xFF), uint16_t(x >> 8), 0, 255};
  });
  const bytes b = run_writer(lff_row, write_native(p, "lff.iff")).bytes;
  // The file is made up of whole 1024-byte blocks, so even a picture of one pixel fills its last
  // block.
  ASSERT_EQ(b.size() % 1024, 0u);
  EXPECT_EQ(le32(b, 0), 59627u);
  EXPECT_EQ(le16(b, 4), 1);
  EXPECT_STREQ(reinterpret_cast<const char *>(&b[134]), "R8G8B8A8");
  EXPECT_EQ(le16(b, 460), 2);
  EXPECT_EQ(le16(b, 462), 300);
  EXPECT_EQ(le16(b, 468), 15);
  EXPECT_EQ(le16(b, 472), 1024);
  EXPECT_EQ(le32(b, 512), 2048u);
  // Rows arrive bottom first: the equal row comes first as a run packet of 2 records (12 bytes); the
  // different row's literal then fills block 1 with 251 pixels, and its other 49 start block 2.
  EXPECT_EQ(bytes(b.begin() + 2048, b.begin() + 2060), (bytes{0x01, 0x20, 255, 4, 3, 2, 1, 43, 4, 3, 2, 1}));
  // 0x1000 marks a literal packet, and 250 is its pixel count less one. It starts at 2060,
  // straight after the 12 bytes of the run packet.
  EXPECT_EQ(le16(b, 2060), 0x1000 | 250);
  EXPECT_EQ(bytes(b.begin() + 2062, b.begin() + 2070), (bytes{255, 0, 0, 0, 255, 0, 0, 1})) << "A, B, G, R";
  EXPECT_EQ(le16(b, 2062 + 251 * 4), 0) << "end marker";
  const size_t second = 2048 + 1024;
  // A literal is split at the block border and goes on under a new header: 300 - 251 leaves 49
  // pixels, stored as 48. The first of them is x = 251, as its R byte shows.
  EXPECT_EQ(le16(b, second), 0x1000 | 48);
  EXPECT_EQ(bytes(b.begin() + second + 2, b.begin() + second + 6), (bytes{255, 0, 0, 251}));
  EXPECT_EQ(le16(b, second + 2 + 49 * 4), 0);
  EXPECT_EQ(b.size(), 2048 + 2 * 1024u);

  picture one = make_picture(1, 1, FL_CH_COLOUR, [](int, int) { return red; });
  const bytes o = run_writer(lff_row, write_native(one, "lff1.iff")).bytes;
  // Width 1: one run record (5 bytes) is longer than the pixel (4 bytes), so a literal packet.
  EXPECT_EQ(bytes(o.begin() + 2048, o.begin() + 2048 + 8), (bytes{0x00, 0x10, 255, 0, 0, 255, 0, 0}));
}

TEST(YuvFile, PlacementAndVideoMode) {
  // NTSC 720 x 480: three black lines above and below.
  picture p = make_picture(720, 480, FL_CH_COLOUR, [](int, int) { return white; });
  const std::string path = write_native(p, "yuv.iff");
  trasko_settings ntsc;
  ntsc.video_mode = "ntsc";
  const bytes b = run_writer(yuv_row, path, ntsc).bytes;
  ASSERT_EQ(b.size(), 486 * 1440u);
  // Takes the first two pixels of a line, enough to tell a black margin (Y 16) from white picture
  // (Y 235).
  auto line = [&](const bytes &f, int y) { return bytes(f.begin() + y * 1440, f.begin() + y * 1440 + 4); };
  EXPECT_EQ(line(b, 2), (bytes{128, 16, 128, 16}));
  EXPECT_EQ(line(b, 3), (bytes{128, 235, 128, 235}));
  EXPECT_EQ(line(b, 482), (bytes{128, 235, 128, 235}));
  EXPECT_EQ(line(b, 483), (bytes{128, 16, 128, 16}));

  // 640 x 480 square pixels: widened to 720, lines 3 to 482.
  picture q = make_picture(640, 480, FL_CH_COLOUR, [](int, int) { return white; });
  const bytes s = run_writer(yuvs_row, write_native(q, "yuvs.iff"), ntsc).bytes;
  EXPECT_EQ(line(s, 3), (bytes{128, 235, 128, 235}));
  // These are the last two pixels of the line. They are white only if the 640 pixels were
  // stretched over the full width and not centred between margins.
  EXPECT_EQ(bytes(s.begin() + 3 * 1440 + 1436, s.begin() + 3 * 1440 + 1440), (bytes{128, 235, 128, 235}));

  // PAL by -V; a small picture sits in the middle with black margins.
  picture r = make_picture(4, 2, FL_CH_COLOUR, [](int, int) { return white; });
  trasko_settings pal;
  // Upper case here and lower case in the next test: both spellings have to select the 576-line
  // frame.
  pal.video_mode = "PAL";
  const bytes t = run_writer(yuv_row, write_native(r, "yuvpal.iff"), pal).bytes;
  ASSERT_EQ(t.size(), 576 * 1440u);
  const int bottom = 575 - (576 - 2) / 2;
  EXPECT_EQ(bytes(t.begin() + bottom * 1440 + 716, t.begin() + bottom * 1440 + 724),
            (bytes{128, 235, 128, 235, 128, 235, 128, 235}));
  EXPECT_EQ(line(t, bottom), (bytes{128, 16, 128, 16}));
}

// The width decides the scale: 576 x 720 / 1024 is 405 rows. The 171 spare lines cannot be halved
// evenly, so 86 lie above the picture and 85 below it.
TEST(YuvFile, FitsLargePicturesIntoTheFrame) {
  // PAL 1024 x 576 fits to 720 x 405: lines 86 to 490.
  picture p = make_picture(1024, 576, FL_CH_COLOUR, [](int, int) { return white; });
  trasko_settings pal;
  pal.video_mode = "pal";
  const bytes b = run_writer(yuv_row, write_native(p, "yuvfit.iff"), pal).bytes;
  // Byte 1 of a line is the Y of its first pixel, so this tells black from white at the left edge.
  auto y_at = [&](int line) { return b[size_t(line) * 1440 + 1]; };
  EXPECT_EQ(y_at(85), 16);
  EXPECT_EQ(y_at(86), 235);
  EXPECT_EQ(y_at(490), 235);
  EXPECT_EQ(y_at(491), 16);
  // The widest allowed picture, one row high, keeps one line.
  picture wide = make_picture(32768, 1, FL_CH_COLOUR, [](int, int) { return white; });
  const bytes w = run_writer(yuv_row, write_native(wide, "yuvwide.iff"), pal).bytes;
  ASSERT_EQ(w.size(), 576 * 1440u);
  EXPECT_EQ(w[size_t(288) * 1440 + 1], 235);
  EXPECT_EQ(w[size_t(287) * 1440 + 1], 16);
}

// Colour pixels become an index of three bits red, three bits green and two bits blue: pure red is
// 7 << 5 = 224, green 7 << 2 = 28 and blue 3. The palette has 256 entries of three bytes from
// offset 13, so the image descriptor starts at 13 + 768.
TEST(GifFile, HeaderPaletteAndData) {
  const bytes b = run_writer(gif_row, write_native(small_colour(), "gif.iff")).bytes;
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
  EXPECT_EQ(le16(b, 6), 3);
  EXPECT_EQ(le16(b, 8), 2);
  EXPECT_EQ(b[10], 0xF7);
  // GIF defines the pixel aspect as (byte + 15) / 64, so 49 says that pixels are square.
  EXPECT_EQ(b[12], 49);
  EXPECT_EQ(bytes(b.begin() + 13 + 224 * 3, b.begin() + 13 + 225 * 3), (bytes{255, 0, 0}));
  EXPECT_EQ(bytes(b.begin() + 13 + 3 * 3, b.begin() + 13 + 4 * 3), (bytes{0, 0, 255}));
  EXPECT_EQ(b[13 + 768], ',');
  EXPECT_EQ(b[13 + 768 + 10], 8) << "LZW minimum code size";
  // The six indices are the picture's pixels from the top row down. The packed data already ends
  // with its own zero block, so only the closing semicolon is added for the comparison.
  const bytes data = gif_compress(bytes{224, 28, 3, 255, 255, 224});
  EXPECT_EQ(bytes(b.begin() + 13 + 768 + 11, b.end()), [&] {
    bytes d = data;
    d.push_back(';');
    return d;
  }());
  picture tall = make_picture(1, 3, 0, [](int, int) { return pixel{128, 128, 128, 255}; });
  const bytes t = run_writer(gif_row, write_native(tall, "gif13.iff")).bytes;
  EXPECT_EQ(t[12], 50) << "aspect byte of 1 x 3";
  // A grey input gets a grey palette, in which entry n is the colour n, n, n.
  EXPECT_EQ(bytes(t.begin() + 13 + 128 * 3, t.begin() + 13 + 129 * 3), (bytes{128, 128, 128}));
}

TEST(Writers, UnopenableOutputIsReportedAndNothingWritten) {
  const std::string input = write_native(small_colour(), "any.iff");
  // The directories do not exist, so opening the output fails for every writer before anything can
  // be written.
  const std::string bad = temp_dir() + "/no/such/dir/out";
  for (const format_row *row :
       {&rgb_row, &tga_row, &ppm_row, &ost_row, &bmp_row, &rla_row, &cin_row, &yuv_row, &pxb_row, &gif_row,
        &pic_row, &lff_row, &tif_row, &jpg_row, &png_row}) {
    const run_result r = run_writer(*row, input, {}, bad);
    EXPECT_FALSE(r.exists) << row->name;
    // Only the output's name is looked for, which leaves the wording of the message free.
    EXPECT_NE(r.messages.find("out"), std::string::npos) << row->name << ": " << r.messages;
    trasko_settings silent;
    // With silent set the open still fails, but nothing at all may be printed.
    silent.silent = true;
    EXPECT_EQ(run_writer(*row, input, silent, bad).messages, "") << row->name;
  }
}

// The line names input and output without their directories. The yuv formats report the size of
// the frame, not of the picture, and get 486 lines here because no video mode is set.
TEST(Writers, VerboseLines) {
  const std::string input = write_native(small_colour(), "verbose.iff");
  trasko_settings verbose;
  verbose.verbose = true;
  struct line_case {
    const format_row *row;
    const char *text;
  };
  const std::string out = temp_dir() + "/v.out";
  for (const line_case &c : {line_case{&rgb_row, "QRG format 3x2x3\n"},
                             {&tga_row, "RLE tga format 3x2x24\n"},
                             {&ppm_row, "ppm raw format 3x2\n"},
                             {&ost_row, "ostra 24 bits format 3x2\n"},
                             {&bmp_row, "BMP 24 bits format 3x2\n"},
                             {&rla_row, "Quellmark rla format 3x2\n"},
                             {&cin_row, "Kodak Cineon 3x2\n"},
                             {&yuv_row, "yuv format 720x486\n"},
                             {&yuvs_row, "yuvs format 720x486\n"},
                             {&pxb_row, "pxb RGBA format 3x2\n"},
                             {&pic_row, "Softimage 3x2\n"},
                             {&lff_row, "prisms RGBA format 3x2\n"},
                             {&tiff_row, "TIFF 3x2x3\n"},
                             {&png_row, "PNG 3x2x3\n"},
                             {&gif_row, ""},
                             {&jpg_row, ""}}) {
    // An empty text means that the format prints no line of its own, so the common opening must be
    // missing too.
    const std::string expected =
        *c.text ? "trasko : converting verbose.iff to v.out, " + std::string(c.text) : std::string();
    EXPECT_EQ(run_writer(*c.row, input, verbose, out).messages, expected) << c.row->name;
  }
}

// A native file cut short: the header says 2 rows of 3, the tiles hold fewer, so a row read fails.
std::string truncated_native() {
  // The height matters: with 130 rows a good part of the file can still be read before a row read
  // fails.
  picture p = make_picture(64, 130, FL_CH_COLOUR, [](int x, int y) {
    return pixel{uint16_t(x), uint16_t(y), 0, 255};
  });
  const std::string path = write_native(p, "cut.iff", 0);
  bytes b = read_file(path);
  // The cut is 384 bytes, as much as two rows of 64 RGB pixels, and 100 more. The header is left
  // as it was and still promises 130 rows.
  b.resize(b.size() - 64 * 2 * 3 - 100);
  const std::string cut = temp_dir() + "/cut_short.iff";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // writer opens the path. Binary mode keeps the bytes from being changed as line ends.
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
  return cut;
}

TEST(Writers, FailedRowReadEndsTheWriterAsEachFormatSays) {
  const std::string cut = truncated_native();
  // BMP and Ostra print the abort line and keep what they wrote; RLA removes its unfinished file.
  const run_result bmp = run_writer(bmp_row, cut);
  EXPECT_NE(bmp.messages.find("trasko : conversion of cut_short.iff aborted on error"), std::string::npos)
      << bmp.messages;
  EXPECT_TRUE(bmp.exists);
  // 64 pixels take 192 bytes, already a multiple of four, so a complete file would have 54 + 130 x
  // 192 bytes. Being shorter shows that the writer stopped early and did not fill up the missing
  // rows.
  EXPECT_LT(bmp.bytes.size(), 54 + 130 * 192u);
  const run_result ost = run_writer(ost_row, cut);
  EXPECT_NE(ost.messages.find("aborted on error"), std::string::npos);
  const run_result rla = run_writer(rla_row, cut);
  EXPECT_NE(rla.messages.find("aborted on error"), std::string::npos);
  EXPECT_FALSE(rla.exists) << "an unfinished RLA file is removed";
  // The RGB image format keeps zero tables when cut short.
  const run_result rgb = run_writer(rgb_row, cut);
  EXPECT_TRUE(rgb.exists);
  // In a finished file the first start is never 0, since the header and the tables come before the
  // packets. Here the entry is still 0 although the file exists.
  EXPECT_EQ(be32(rgb.bytes, 512), 0u);
  EXPECT_NE(rgb.messages.find("cut_short.iff"), std::string::npos);
  // Every other writer stops without crashing and leaves a file.
  for (const format_row *row :
       {&tga_row, &ppm_row, &cin_row, &yuv_row, &pxb_row, &gif_row, &pic_row, &lff_row, &tif_row, &png_row}) {
    const run_result r = run_writer(*row, cut);
    // Existence is all that is asked of these formats after a failed read; neither their messages
    // nor their contents are compared.
    EXPECT_TRUE(r.exists) << row->name;
  }
}

}  // namespace
