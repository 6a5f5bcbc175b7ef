// RLA channel blocks: most significant byte plane first, and rows too noisy for the 16-bit byte count refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "writers/rla.h"

namespace {

// A row in the default layout (B, G, R, A; 16-bit values little-endian in memory) whose R bytes never repeat
// their neighbours in any byte plane, so that no run forms.
std::vector<uint8_t> noisy_row(int width, int bytes) {
  std::vector<uint8_t> row(size_t(width) * 4 * size_t(bytes), 0);
  for (int x = 0; x < width; ++x) {
    uint8_t *r = &row[(size_t(x) * 4 + 2) * size_t(bytes)];
    r[0] = uint8_t(x * 7);
    if (bytes == 2) r[1] = uint8_t(x * 13 + 1);
  }
  return row;
}

TEST(rla_channel, high_byte_plane_first) {
  // R values 0x1234 and 0x1235: the high plane 12 12, then the low plane 34 35, each a literal of 2.
  std::vector<uint8_t> row = {0, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0x35, 0x12, 0, 0};
  std::vector<uint8_t> block;
  ASSERT_TRUE(rla_encode_channel(row.data(), 2, 2, 2, block));
  EXPECT_EQ(block, (std::vector<uint8_t>{0, 6, 0xFE, 0x12, 0x12, 0xFE, 0x34, 0x35}));
}

TEST(rla_channel, byte_count_limit) {
  struct {
    int width, bytes;
    bool fits;
  } cases[] = {
      {32000, 2, true},   // 2 x 32000 values in literals of 128: 64500 bytes
      {33000, 2, false},  // 66516 bytes: more than the count can say
      {32768, 1, true},   // one plane never comes near the limit
  };
  for (const auto &c : cases) {
    std::vector<uint8_t> row = noisy_row(c.width, c.bytes);
    std::vector<uint8_t> block;
    EXPECT_EQ(rla_encode_channel(row.data(), c.width, 2, c.bytes, block), c.fits) << c.width;
    if (c.fits) {
      EXPECT_EQ(size_t(block[0] << 8 | block[1]), block.size() - 2) << c.width;
    }
  }
}

}  // namespace
