// Row encoders of the writers, byte for byte against packets worked out by hand from the formats.
#include <gtest/gtest.h>

#include <vector>

#include "writers/writers.h"

namespace {

using bytes = std::vector<uint8_t>;

// The unit is a whole pixel, so repeat(A, 200) with a pixel of three bytes gives 600 bytes.
bytes repeat(bytes unit, size_t times) {
  bytes out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// A count with its top bit set starts a literal packet and a count without it a repeat; a zero
// count ends the row. A, B, C, D therefore gives 0x82 A B, then C and D as repeats of one. A run
// of 200 splits into 126 and 74 (0x4A). With 16-bit values the counts and the terminator take two
// bytes as well, high byte first.
TEST(RgbEncoder, PacketsAndTerminator) {
  struct row_case {
    const char *what;
    std::vector<uint16_t> values;
    int value_bytes;
    bytes expected;
  };
  const uint16_t A = 0x41, B = 0x42, C = 0x43, D = 0x44;
  const std::vector<row_case> cases = {
      {"the last two values come out as repeats", {A, B, C, D}, 1, {0x82, A, B, 0x01, C, 0x01, D, 0x00}},
      {"a run of 200 is cut at 126", std::vector<uint16_t>(200, 7), 1, {0x7E, 7, 0x4A, 7, 0x00}},
      {"width 1 is a repeat of one", {9}, 1, {0x01, 9, 0x00}},
      {"two equal values end as a repeat of two", {A, B, B}, 1, {0x81, A, 0x02, B, 0x00}},
      {"a run inside a row", {A, B, B, B, C}, 1, {0x81, A, 0x03, B, 0x01, C, 0x00}},
      {"16-bit values and count units", {0x1234, 0xABCD}, 2, {0, 1, 0x12, 0x34, 0, 1, 0xAB, 0xCD, 0, 0}},
  };
  for (const row_case &c : cases) {
    bytes out;
    rgb_encode_channel(c.values, c.value_bytes, out);
    EXPECT_EQ(out, c.expected) << c.what;
  }
  // 130 different values: literal packets of 126 and 2, then the last two as repeats.
  std::vector<uint16_t> ramp(132);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint16_t(i);
  bytes out;
  rgb_encode_channel(ramp, 1, out);
  // The 132 values split into literals of 126 and 4 and two repeats of one: 127 + 5 + 4 bytes and
  // the terminator make 137. The ASSERT also guards the fixed indices below.
  ASSERT_EQ(out.size(), 1 + 126 + 1 + 4 + 4 + 1u);
  EXPECT_EQ(out[0], 0xFE);
  EXPECT_EQ(out[127], 0x84);
  EXPECT_EQ(bytes(out.end() - 5, out.end()), (bytes{0x01, 130, 0x01, 131, 0x00}));
}

// The count byte holds the length less one, with the top bit set for a run. Pixels are 0xAARRGGBB
// and go out low byte first, so 0xFF010203 becomes 3, 2, 1, 0xFF. The second argument is the
// number of bytes written for each pixel.
TEST(TargaEncoder, RunAndRawPackets) {
  const uint32_t A = 0xFF010203, B = 0xFF040506, C = 0x80070809;
  bytes out;
  targa_encode_row(std::vector<uint32_t>{A, A, B, C, C}, 4, out);
  EXPECT_EQ(out, (bytes{0x81, 3, 2, 1, 0xFF, 0x00, 6, 5, 4, 0xFF, 0x81, 9, 8, 7, 0x80}));

  out.clear();
  // 300 splits into 128, 128 and 44, and 0xAB is 0x80 plus 43. With three bytes per pixel the
  // alpha is left out.
  targa_encode_row(std::vector<uint32_t>(300, A), 3, out);
  EXPECT_EQ(out, (bytes{0xFF, 3, 2, 1, 0xFF, 3, 2, 1, 0xAB, 3, 2, 1}));

  out.clear();
  targa_encode_row(std::vector<uint32_t>{B}, 1, out);
  EXPECT_EQ(out, (bytes{0x00, 5})) << "width 1, grey takes G";

  // 130 different pixels: a raw packet of 128, then one of 2.
  std::vector<uint32_t> ramp(130);
  // These values differ only in their lowest byte, while one-byte output takes the G byte, which
  // is 0 for all of them. Raw packets are expected all the same, so runs are found by comparing
  // whole pixels and not the bytes written.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint32_t(i);
  out.clear();
  targa_encode_row(ramp, 1, out);
  ASSERT_EQ(out.size(), 1 + 128 + 1 + 2u);
  EXPECT_EQ(out[0], 0x7F);
  EXPECT_EQ(out[129], 0x01);
}

// This format has no literal packets: each record is a count, then B, G, R, and a lone pixel costs
// a full record with count 1. 600 splits into 255, 255 and 90.
TEST(OstraEncoder, CountsStopAt255) {
  bytes out;
  ostra_encode_row(std::vector<uint32_t>(600, 0x112233), out);
  EXPECT_EQ(out, (bytes{255, 0x33, 0x22, 0x11, 255, 0x33, 0x22, 0x11, 90, 0x33, 0x22, 0x11}));
  out.clear();
  ostra_encode_row(std::vector<uint32_t>{1, 1, 2}, out);
  EXPECT_EQ(out, (bytes{2, 1, 0, 0, 1, 2, 0, 0}));
}

// The first byte is a signed count. A negative one, such as 0xFE for -2, starts that many literal
// bytes; otherwise it is the run length less one, so 0x02 means three. 300 equal bytes give runs
// of 128, 128 and 44 (0x2B).
TEST(RlaEncoder, LiteralAndRepeatPackets) {
  bytes out;
  rla_encode_plane(bytes{'A', 'B', 'C', 'C', 'C'}, out);
  EXPECT_EQ(out, (bytes{0xFE, 'A', 'B', 0x02, 'C'}));
  out.clear();
  rla_encode_plane(bytes(300, 0xC8), out);
  EXPECT_EQ(out, (bytes{0x7F, 0xC8, 0x7F, 0xC8, 0x2B, 0xC8}));
  out.clear();
  rla_encode_plane(bytes{1, 2}, out);
  EXPECT_EQ(out, (bytes{0xFE, 1, 2})) << "no triple: all literal";
  out.clear();
  bytes ramp(130);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i);
  rla_encode_plane(ramp, out);
  ASSERT_EQ(out.size(), 1 + 128 + 1 + 2u);
  // 0x80 is -128, the longest literal a signed byte can state; the remaining two bytes follow as
  // 0xFE.
  EXPECT_EQ(out[0], 0x80);
  EXPECT_EQ(out[129], 0xFE);
}

// Each record is a count, R, G, B and 255 - A, so alpha 0x40 is stored as 0xBF. The last run of
// the row has count 0 in place of its length and needs no splitting: 600 blue pixels at the end
// are one record, whereas 600 red ones before another colour take three.
TEST(PxbEncoder, RowEndsWithCountZero) {
  const uint32_t red = 0xFFFF0000, blue = 0x400000FF;
  std::vector<uint32_t> row(3, red);
  row.insert(row.end(), 600, blue);
  bytes out;
  pxb_encode_row(row, out);
  EXPECT_EQ(out, (bytes{3, 255, 0, 0, 0, 0, 0, 0, 255, 0xBF}));
  out.clear();
  row.assign(600, red);
  row.push_back(blue);
  pxb_encode_row(row, out);
  EXPECT_EQ(out, (bytes{255, 255, 0, 0, 0, 255, 255, 0, 0, 0, 90, 255, 0, 0, 0, 0, 0, 0, 255, 0xBF}));
}

// A first byte below 128 is a literal of that number plus one. Above 128 it is a run of that
// number less 127, so 0x82 is three and 0xFE is 127. Exactly 128 announces a 16-bit length, high
// byte first, which runs of 128 and more use.
TEST(PicEncoder, MixedRunLength) {
  const bytes A = {1, 1, 1}, B = {2, 2, 2}, C = {3, 3, 3};
  auto row = [](std::initializer_list<bytes> pixels) {
    bytes r;
    for (const bytes &p : pixels) r.insert(r.end(), p.begin(), p.end());
    return r;
  };
  struct pic_case {
    const char *what;
    bytes pixels;
    bytes expected;
  };
  const std::vector<pic_case> cases = {
      {"run of 3, literal of 2", row({A, A, A, B, C}), {0x82, 1, 1, 1, 0x01, 2, 2, 2, 3, 3, 3}},
      {"literal of 1, run of 3", row({A, B, B, B}), {0x00, 1, 1, 1, 0x82, 2, 2, 2}},
      {"200 equal: long run", repeat(A, 200), {0x80, 0x00, 0xC8, 1, 1, 1}},
      {"128 equal: long run", repeat(A, 128), {0x80, 0x00, 0x80, 1, 1, 1}},
      {"127 equal: short run", repeat(A, 127), {0xFE, 1, 1, 1}},
      {"one pixel", A, {0x00, 1, 1, 1}},
  };
  for (const pic_case &c : cases) {
    bytes out;
    pic_encode_row(c.pixels, 3, out);
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

TEST(PicEncoder, PixelAfterFullLiteralStartsAfresh) {
  // 128 different one-byte pixels fill a literal packet; the two equal pixels after it are a run of
  // their own, not the end of a literal that holds nothing.
  bytes pixels(128);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i);
  // The added pixels equal the literal's last one, 127. That pixel has already gone into the full
  // literal, so the run after it counts two and not three.
  pixels.insert(pixels.end(), {127, 127});
  bytes out;
  pic_encode_row(pixels, 1, out);
  ASSERT_EQ(out.size(), 129 + 2u);
  EXPECT_EQ(out[0], 127);
  EXPECT_EQ(bytes(out.end() - 2, out.end()), (bytes{0x81, 127}));

  // Exactly 128 different pixels: one literal packet and nothing after it.
  pixels.resize(128);
  out.clear();
  pic_encode_row(pixels, 1, out);
  EXPECT_EQ(out.size(), 129u);
}

// Input is 720 pixels of four bytes; output is 1440 bytes in the order U, Y, V, Y, so two
// neighbours share their U and V. Black has Y 16, white has Y 235, and both have U and V at the
// middle value 128.
TEST(YuvConversion, BlackWhiteAndGrey) {
  std::vector<uint8_t> pixels(720 * 4, 0), line(1440);
  yuv_convert_line(pixels.data(), line.data());
  EXPECT_EQ(bytes(line.begin(), line.begin() + 4), (bytes{128, 16, 128, 16}));
  EXPECT_EQ(bytes(line.end() - 4, line.end()), (bytes{128, 16, 128, 16}));
  std::fill(pixels.begin(), pixels.end(), 255);
  yuv_convert_line(pixels.data(), line.data());
  EXPECT_EQ(bytes(line.begin(), line.begin() + 4), (bytes{128, 235, 128, 235}));
  // Pure red (B, G, R in memory): V well above the middle, U below it.
  for (size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 0;
    pixels[i + 1] = 0;
    pixels[i + 2] = 255;
  }
  yuv_convert_line(pixels.data(), line.data());
  // The red weight is a fraction of 65536: 16829 x 255 / 65536 is cut to 65, which makes Y 81.
  EXPECT_EQ(line[1], 16 + ((16829 * 255) >> 16));
  EXPECT_GT(line[6], 200);
  EXPECT_LT(line[4], 110);
}

// The expected values match a shift right by six bits: 65535 gives 1023 and 64 gives 1.
TEST(CineonTable, TenBitValues) {
  EXPECT_EQ(cineon_10bit(65535), 1023);
  EXPECT_EQ(cineon_10bit(0), 0);
  EXPECT_EQ(cineon_10bit(32768), 512);
  EXPECT_EQ(cineon_10bit(64), 1);
}

TEST(CineonLimit, TotalSizeMustFitItsField) {
  // width x height x 4 + 2048 must stay within 32 bits.
  EXPECT_TRUE(cineon_size_fits(32768, 32767));
  // 1073741311 x 4 + 2048 is 4294967292, still within 32 bits. One more pixel makes exactly 2 to
  // the power 32, which a 32-bit sum would wrap to 0.
  EXPECT_TRUE(cineon_size_fits(1, 1073741311));
  EXPECT_FALSE(cineon_size_fits(1, 1073741312));
  EXPECT_FALSE(cineon_size_fits(32768, 32768));
}

TEST(GifCompressor, OnePixelIsFourBytes) {
  // Clear 256, index 5, end 257 at 9 bits: 27 bits in 4 bytes, one sub-block, then the terminator.
  const uint32_t bits = 256 | 5u << 9 | 257u << 18;
  EXPECT_EQ(gif_compress(bytes{5}),
            (bytes{4, uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24), 0}));
}

// Decodes GIF LZW data (sub-blocks) the way a reader does, to check the compressor's code sizes.
bytes lzw_decode(const bytes &blocks) {
  // Joins the sub-blocks into one stream, because codes may straddle their borders. Each sub-block
  // starts with its length, and a length of 0 ends the data.
  bytes data;
  for (size_t i = 0; i < blocks.size() && blocks[i] != 0; i += blocks[i] + 1)
    data.insert(data.end(), blocks.begin() + i + 1, blocks.begin() + i + 1 + blocks[i]);
  std::vector<bytes> table;
  auto reset = [&] {
    // Codes 256 (clear) and 257 (end) get empty entries to hold their places, so that the first
    // string added becomes code 258.
    table.assign(258, {});
    for (int i = 0; i < 256; ++i) table[i] = {uint8_t(i)};
  };
  reset();
  int size = 9;
  size_t bit = 0;
  bytes out, previous;
  for (;;) {
    if (bit + size > data.size() * 8) break;
    unsigned code = 0;
    // GIF packs codes low bit first, so bit k of the code is the next unread bit of the stream.
    for (int k = 0; k < size; ++k, ++bit) code |= unsigned(data[bit / 8] >> (bit % 8) & 1) << k;
    if (code == 256) {
      reset();
      size = 9;
      // Emptying previous keeps the first code after a clear from adding a table entry, since
      // there is no string before it to extend.
      previous.clear();
      continue;
    }
    if (code == 257) break;
    bytes entry;
    if (code < table.size())
      entry = table[code];
    else {
      // A code that is not in the table yet stands for the previous string followed by its own
      // first byte. at() throws if there is no previous string, so a broken stream fails the test
      // instead of reading out of bounds.
      entry = previous;
      entry.push_back(previous.at(0));
    }
    if (!previous.empty() && table.size() < 4096) {
      bytes added = previous;
      added.push_back(entry[0]);
      table.push_back(added);
    }
    out.insert(out.end(), entry.begin(), entry.end());
    previous = entry;
    // The width grows as soon as the table holds 2 to the power size entries: at 512 entries the
    // next code has 10 bits. It stays at 12 once the table is full at 4096.
    if (table.size() == (1u << size) && size < 12) ++size;
  }
  return out;
}

TEST(GifCompressor, FullTableClearsAndRoundTrips) {
  // Enough distinct pairs to fill the table several times over.
  bytes pixels;
  uint32_t seed = 1;
  for (int i = 0; i < 60000; ++i) {
    // The arithmetic wraps at 32 bits, so each run gets the same bytes. Bits 16 to 23 are taken
    // because the low bits of such a generator repeat after a short period.
    seed = seed * 1103515245 + 12345;
    pixels.push_back(uint8_t(seed >> 16));
  }
  const bytes blocks = gif_compress(pixels);
  EXPECT_EQ(lzw_decode(blocks), pixels);
  // A long run of one value makes the compressor use a code in the step right after creating it,
  // which takes the decoder through its branch for codes not yet in the table.
  EXPECT_EQ(lzw_decode(gif_compress(bytes(5000, 7))), bytes(5000, 7));
}

}  // namespace
