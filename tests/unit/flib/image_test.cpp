// The image writer: file layout read back by an independent container walk, header calls, user fields.
#include "flib/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flib/bytes.h"
#include "flib/error.h"
#include "test_files.h"

namespace {

using bytes = std::vector<uint8_t>;

// A chunk as this test reads it back: identifier, size field, group type and members, or data.
struct chunk {
  std::string id;
  uint32_t size = 0;
  std::string type;
  bytes data;
  std::vector<chunk> kids;
};

bool is_group(const std::string &id) {
  return id == "FOR4" || id == "CAT4" || id == "LIS4" || id == "PRO4";
}

// Walks 4-byte-aligned chunks from pos up to end, or up to a GEND (which is recorded too).
size_t walk(const bytes &f, size_t pos, size_t end, std::vector<chunk> &out) {
  while (pos + 8 <= end) {
    chunk c;
    c.id.assign(f.begin() + long(pos), f.begin() + long(pos) + 4);
    c.size = fl_get_be32(&f[pos + 4]);
    pos += 8;
    // A GEND has no payload to step over: the walk returns the position just after its 8-byte
    // header, where the enclosing level goes on.
    if (c.id == "GEND") {
      out.push_back(c);
      return pos;
    }
    if (is_group(c.id)) {
      c.type.assign(f.begin() + long(pos), f.begin() + long(pos) + 4);
      // The top bit marks a group whose size field does not give its length. Its end shows only by
      // its GEND, so the position comes from the nested walk and not from the size.
      if (c.size >= 0x80000000u) {
        pos = walk(f, pos + 4, end, c.kids);
      } else {
        walk(f, pos + 4, pos + c.size, c.kids);
        pos += c.size;
      }
    } else {
      c.data.assign(f.begin() + long(pos), f.begin() + long(pos + c.size));
      // The size field leaves out the padding, which has to be stepped over to reach the next
      // chunk: a size of 5 moves the position by 8.
      pos += (c.size + 3) & ~3u;
    }
    out.push_back(c);
  }
  return pos;
}

chunk top_group(const bytes &f) {
  std::vector<chunk> top;
  walk(f, 0, f.size(), top);
  EXPECT_EQ(top.size(), 1u);
  return top.empty() ? chunk{} : top[0];
}

// Looks only at direct members and returns the first match by identifier, not by group type, so
// "FOR4" finds the tile group. The pointer goes into g.kids and is good only while g lives.
const chunk *find(const chunk &g, const std::string &id) {
  for (const chunk &c : g.kids)
    if (c.id == id) return &c;
  return nullptr;
}

// Tile data starts with four big-endian 16-bit numbers: left, lower, right and upper edge. Both
// ends are inclusive, so "64,0-99,63" is 36 columns by 64 rows.
std::string tile_bounds(const chunk &t) {
  return std::to_string(fl_get_be16(&t.data[0])) + "," + std::to_string(fl_get_be16(&t.data[2])) + "-" +
         std::to_string(fl_get_be16(&t.data[4])) + "," + std::to_string(fl_get_be16(&t.data[6]));
}

// Writes a width x height image of plain rows; `setup` runs before the first row.
template <typename F>
bytes write_image(const std::string &name, int width, int height, F setup) {
  fl_image *img = fl_image_create(name.c_str(), "w");
  EXPECT_NE(img, nullptr) << fl_get_error();
  if (!img) return {};
  EXPECT_EQ(fl_image_set_size(img, width, height), 0);
  setup(img);
  // Eight bytes per pixel are enough for four 16-bit channels, so one buffer can serve as colour
  // row and depth row whatever depth `setup` picks.
  bytes row(size_t(width) * 8, 0x5A);
  for (int y = 0; y < height; y++) EXPECT_EQ(fl_image_put_row(img, row.data(), row.data()), 0) << y;
  EXPECT_EQ(fl_close(img), 0);
  // For a pipe the output path is the text after the last space: "pipe:cat > /x/p.img" gives
  // "/x/p.img". The path itself must therefore contain no space.
  return read_file(name.rfind("pipe:", 0) == 0 ? name.substr(name.rfind(' ') + 1) : name);
}

TEST(ImageLayout, DefaultImageOfOneHundredBySeventy) {
  scratch_dir dir;
  bytes f = write_image(dir / "a.img", 100, 70, [](fl_image *) {});
  chunk g = top_group(f);
  EXPECT_EQ(g.id, "FOR4");
  EXPECT_EQ(g.type, "CIMG");
  EXPECT_EQ(g.size + 8, f.size());
  ASSERT_GE(g.kids.size(), 5u);
  EXPECT_EQ(g.kids[0].id, "FVER");
  EXPECT_EQ(g.kids[0].data, (bytes{0, 1, 0, 1}));
  ASSERT_EQ(g.kids[1].id, "TBHD");
  // In order: width 100, height 70, the pair 1 and 1, channels 3, bytes per channel minus one (0),
  // tile count 4, compression 1 and two zero words.
  const bytes tbhd = {0, 0, 0, 100, 0, 0, 0, 70, 0, 1, 0, 1, 0, 0, 0, 3,
                      0, 0, 0, 4,   0, 0, 0, 1,  0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(g.kids[1].data, tbhd);
  EXPECT_EQ(g.kids[2].id, "AUTH");
  EXPECT_EQ(std::string(g.kids[2].data.begin(), g.kids[2].data.end()), fl_image_author());
  EXPECT_NE(std::string(fl_image_author()).find(" on "), std::string::npos);
  EXPECT_EQ(g.kids[3].id, "DATE");
  ASSERT_FALSE(g.kids[3].data.empty());
  EXPECT_NE(g.kids[3].data.back(), '\n');
  EXPECT_NE(g.kids[3].data.back(), 0);
  const chunk &tiles = g.kids[4];
  EXPECT_EQ(tiles.id, "FOR4");
  EXPECT_EQ(tiles.type, "TBMP");
  std::vector<std::string> bounds;
  for (const chunk &t : tiles.kids) {
    EXPECT_EQ(t.id, "RGBA");
    bounds.push_back(tile_bounds(t));
  }
  // With 64 x 64 tiles, 100 x 70 needs two columns and two bands. Tiles at the right and upper
  // edges are cut to the image: 36 columns wide and 6 rows high.
  EXPECT_EQ(bounds, (std::vector<std::string>{"0,0-63,63", "64,0-99,63", "0,64-63,69", "64,64-99,69"}));
}

TEST(ImageLayout, RowsTopFirstWriteTheTopBandFirst) {
  scratch_dir dir;
  bytes f = write_image(dir / "a.img", 100, 70, [](fl_image *img) {
    EXPECT_EQ(fl_image_set_flags(img, FL_IMG_TOP_FIRST, 1), 0);
    fl_image_set_channels(img, FL_CH_COLOUR | FL_CH_ALPHA | FL_CH_DEPTH);
  });
  const chunk g = top_group(f);
  const chunk *tiles = find(g, "FOR4");
  ASSERT_NE(tiles, nullptr);
  std::vector<std::string> got;
  for (const chunk &t : tiles->kids) got.push_back(t.id + " " + tile_bounds(t));
  // Bands are counted from the first row written. Starting at the top, the full band is rows 69
  // down to 6, and the short one, rows 5 to 0, is left at the bottom. Each colour tile is followed
  // by its depth tile.
  EXPECT_EQ(
      got, (std::vector<std::string>{"RGBA 0,6-63,69", "ZBUF 0,6-63,69", "RGBA 64,6-99,69", "ZBUF 64,6-99,69",
                                     "RGBA 0,0-63,5", "ZBUF 0,0-63,5", "RGBA 64,0-99,5", "ZBUF 64,0-99,5"}));
}

TEST(ImageLayout, PipeImageIsUncompressedWithGroupTerminators) {
  scratch_dir dir;
  std::string out = dir / "p.img";
  bytes f = write_image("pipe:cat > " + out, 100, 70,
                        [](fl_image *img) { EXPECT_EQ(fl_image_get_compression(img), 0); });
  chunk g = top_group(f);
  EXPECT_EQ(g.size, 0x80000002u);
  const chunk *tbhd = find(g, "TBHD");
  ASSERT_NE(tbhd, nullptr);
  EXPECT_EQ(fl_get_be32(&tbhd->data[20]), 0u);
  const chunk *tiles = find(g, "FOR4");
  ASSERT_NE(tiles, nullptr);
  EXPECT_EQ(tiles->size, 0x80000002u);
  ASSERT_EQ(tiles->kids.size(), 5u);
  EXPECT_EQ(tiles->kids.back().id, "GEND");
  EXPECT_EQ(g.kids.back().id, "GEND");
  // Uncompressed: each tile holds its raw pixels after the bounds.
  EXPECT_EQ(tiles->kids[0].data.size(), 8u + 64 * 64 * 4);
  EXPECT_EQ(std::string(f.end() - 8, f.end() - 4), "GEND");
}

TEST(ImageLayout, SequentialOutputCompressesWhenAsked) {
  scratch_dir dir;
  // Opening through fl_open_object lets the test call fl_image_start_write itself and pass 1.
  // Compression then stays on although the output is a pipe, unlike the default in the test above.
  auto *img =
      static_cast<fl_image *>(fl_open_object(new fl_image, ("pipe:cat > " + (dir / "c.img")).c_str(), "w"));
  ASSERT_NE(img, nullptr);
  ASSERT_EQ(fl_image_start_write(img, 1), 0);
  EXPECT_EQ(fl_image_get_compression(img), 1);
  fl_close(img);
}

TEST(ImageLayout, TileSizeTable) {
  struct row {
    int width, height, tile_width, tile_height;
  };
  // The first size sits on a limit and the others lie just past one: a single row more than 4096 x
  // 4096 changes the tile from 64 x 64 to 512 x 128. These tile sizes are not lowered to the
  // image, so 16 rows still get a tile height of 32 or 64.
  const row table[] = {
      {4096, 4096, 64, 64}, {4096, 4097, 512, 128}, {4097, 16, 256, 64},
      {8193, 16, 1024, 32}, {16385, 16, 2048, 32},
  };
  scratch_dir dir;
  for (const row &r : table) {
    fl_image *img = fl_image_create((dir / "t.img").c_str(), "w");
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(fl_image_set_size(img, r.width, r.height), 0);
    bytes line(size_t(r.width) * 4, 1);
    ASSERT_EQ(fl_image_put_row(img, line.data(), nullptr), 0);
    EXPECT_EQ(img->tile_width, r.tile_width) << r.width << "x" << r.height;
    EXPECT_EQ(img->tile_height, r.tile_height) << r.width << "x" << r.height;
    // Division rounds up so that a partly filled tile counts: 4097 columns in tiles of 256 give
    // (4097 + 255) / 256 = 17.
    int across = (r.width + r.tile_width - 1) / r.tile_width,
        down = (r.height + r.tile_height - 1) / r.tile_height;
    EXPECT_EQ(fl_image_get_tile_count(img), across * down);
    fl_close(img);
  }
}

TEST(ImageHeader, SettersAndTheirErrors) {
  scratch_dir dir;
  fl_image *img = fl_image_create((dir / "h.img").c_str(), "w");
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(fl_image_get_channels(img), 3);
  EXPECT_EQ(fl_image_get_compression(img), 1);
  EXPECT_EQ(fl_image_get_depth(img), 1);
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {32769, 10}, {10, 32769}, {-1, 5}}) {
    EXPECT_EQ(fl_image_set_size(img, w, h), FL_BAD_IMAGE_SIZE) << w << "x" << h;
    EXPECT_EQ(fl_get_error(), FL_BAD_IMAGE_SIZE);
  }
  EXPECT_EQ(fl_image_set_size(img, 40, 20), 0);
  EXPECT_EQ(fl_image_set_tile_size(img, 32769, 16), FL_BAD_IMAGE_SIZE);
  // Has to follow fl_image_set_size, since the height is lowered to the image's 20 rows. Forty
  // columns in tiles of 16 then make 3 tiles in one band.
  EXPECT_EQ(fl_image_set_tile_size(img, 3, 1000), 0);
  EXPECT_EQ(img->tile_width, 16);   // raised to 16
  EXPECT_EQ(img->tile_height, 20);  // lowered to the image
  EXPECT_EQ(fl_image_get_tile_count(img), 3);
  // FL_CH_NO_COLOUR wins over FL_CH_COLOUR, and the extra bit 0x100 is dropped without an error.
  EXPECT_EQ(fl_image_set_channels(img, FL_CH_NO_COLOUR | FL_CH_COLOUR | FL_CH_ALPHA | 0x100), 0);
  EXPECT_EQ(fl_image_get_channels(img), FL_CH_ALPHA);
  EXPECT_EQ(fl_image_set_pair(img, 4, 0), 0);
  int p = 0, q = 0;
  EXPECT_EQ(fl_image_get_pair(img, &p, &q), 0);
  EXPECT_EQ(p, 4);
  EXPECT_EQ(q, 1);
  EXPECT_EQ(fl_image_set_depth(img, 3), 0);
  EXPECT_EQ(fl_image_get_depth(img), 1);
  EXPECT_EQ(fl_image_set_depth(img, 2), 0);
  EXPECT_EQ(fl_image_get_depth(img), 2);
  EXPECT_EQ(fl_image_set_origin(img, 7, 9), 0);
  EXPECT_EQ(fl_image_set_compression(img, 3), 0);

  bytes row(40 * 8, 0);
  ASSERT_EQ(fl_image_put_row(img, row.data(), nullptr), 0);
  // The row above has written the header, so each of these calls must refuse, even with values
  // that were fine before.
  const int after_header[] = {
      fl_image_set_size(img, 5, 5),
      fl_image_set_origin(img, 1, 1),
      fl_image_set_channels(img, 1),
      fl_image_set_pair(img, 2, 2),
      fl_image_set_depth(img, 1),
      fl_image_set_compression(img, 0),
      fl_image_set_tile_size(img, 16, 16),
      fl_image_set_tile_count(img, 1),
      fl_image_set_field(img, 0x11, 1, "x"),
  };
  for (int e : after_header) EXPECT_EQ(e, FL_HEADER_WRITTEN);
  // Row order and layout no longer change once tiles are being written.
  EXPECT_EQ(fl_image_set_flags(img, FL_IMG_TOP_FIRST | FL_IMG_PACKED, 1), 0);
  EXPECT_FALSE(img->image_flags & (FL_IMG_TOP_FIRST | FL_IMG_PACKED));
  for (int y = 1; y < 20; y++) ASSERT_EQ(fl_image_put_row(img, row.data(), nullptr), 0);
  EXPECT_EQ(fl_image_put_row(img, row.data(), nullptr), FL_AFTER_END);
  fl_close(img);

  img = fl_image_create((dir / "h.img").c_str(), "r");
  ASSERT_NE(img, nullptr);
  int x = 0, y = 0, w = 0, h = 0;
  EXPECT_EQ(fl_image_get_size(img, &w, &h), 0);
  EXPECT_EQ(fl_image_get_origin(img, &x, &y), 0);
  EXPECT_EQ((std::vector<int>{w, h, x, y}), (std::vector<int>{40, 20, 7, 9}));
  EXPECT_EQ(fl_image_get_channels(img), FL_CH_ALPHA);
  EXPECT_EQ(fl_image_get_depth(img), 2);
  EXPECT_EQ(fl_image_get_compression(img), 3);
  EXPECT_EQ(fl_image_get_tile_count(img), 3);
  EXPECT_EQ(fl_image_get_pair(img, &p, &q), 0);
  EXPECT_EQ(p, 4);
  EXPECT_EQ(img->version, FL_IMAGE_VERSION);
  fl_close(img);
}

TEST(ImageHeader, UnknownCompressionFailsAtTheFirstTile) {
  scratch_dir dir;
  fl_image *img = fl_image_create((dir / "c.img").c_str(), "w");
  ASSERT_NE(img, nullptr);
  fl_image_set_size(img, 4, 1);
  // The number 9 is rejected only when a tile has to be coded. The image is one row high, so the
  // first row already completes a band and meets the error.
  fl_image_set_compression(img, 9);
  bytes row(16, 0);
  EXPECT_EQ(fl_image_put_row(img, row.data(), nullptr), FL_UNKNOWN_COMPRESSION);
  fl_close(img);
}

TEST(ImageFields, StoredBigEndianByElementWidthAndReadBack) {
  scratch_dir dir;
  const uint16_t shorts[] = {0x0102, 0x0304};
  const uint32_t word = 0x0A0B0C0D;
  const uint64_t wide = 0x1122334455667788ull;
  const char text[] = "hello";
  fl_image *img = fl_image_create((dir / "f.img").c_str(), "w");
  ASSERT_NE(img, nullptr);
  fl_image_set_size(img, 2, 1);
  // The low hex digit of each tag here is the element width in bytes (2, 4, 8, 1), which decides
  // the byte swapping. Lengths are in bytes, not elements: two shorts are 4.
  EXPECT_EQ(fl_image_set_field(img, 0x102, 4, shorts), 0);
  EXPECT_EQ(fl_image_set_field(img, 0x214, 4, &word), 0);
  EXPECT_EQ(fl_image_set_field(img, 0x318, 8, &wide), 0);
  EXPECT_EQ(fl_image_set_field(img, 0x401, 3, "old"), 0);
  EXPECT_EQ(fl_image_set_field(img, 0x401, 5, text), 0);  // replaces
  EXPECT_EQ(fl_image_set_field(img, 0, 1, "x"), FL_BAD_CALL);
  bytes row(8, 0);
  ASSERT_EQ(fl_image_put_row(img, row.data(), nullptr), 0);
  fl_close(img);

  chunk g = top_group(read_file(dir / "f.img"));
  ASSERT_GE(g.kids.size(), 3u);
  ASSERT_EQ(g.kids[2].id, "FLDS");
  // An entry is the tag with its low byte first, a big-endian length and the data padded to 4
  // bytes. The length leaves padding out: "hello" has 5 and takes 8. Only the second value of
  // 0x401 appears.
  const bytes expect = {
      0x02, 0x01, 0, 0, 0, 0, 0, 4, 0x01, 0x02, 0x03, 0x04,                          // 16-bit elements
      0x14, 0x02, 0, 0, 0, 0, 0, 4, 0x0A, 0x0B, 0x0C, 0x0D,                          // 32-bit
      0x18, 0x03, 0, 0, 0, 0, 0, 8, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,  // 64-bit
      0x01, 0x04, 0, 0, 0, 0, 0, 5, 'h',  'e',  'l',  'l',  'o',  0,    0,    0,     // bytes, padded
      0,    0,    0, 0, 0, 0, 0, 0,
  };
  EXPECT_EQ(g.kids[2].data, expect);

  fl_image *in = fl_image_create((dir / "f.img").c_str(), "r");
  ASSERT_NE(in, nullptr);
  const void *data = nullptr;
  // The return value is the length in bytes, or 0 for a tag that is not there. Comparing with the
  // original variables shows that the elements are back in machine order.
  ASSERT_EQ(fl_image_get_field(in, 0x102, &data), 4);
  EXPECT_EQ(memcmp(data, shorts, 4), 0);
  ASSERT_EQ(fl_image_get_field(in, 0x318, &data), 8);
  EXPECT_EQ(memcmp(data, &wide, 8), 0);
  ASSERT_EQ(fl_image_get_field(in, 0x401, &data), 5);
  EXPECT_EQ(memcmp(data, text, 5), 0);
  EXPECT_EQ(fl_image_get_field(in, 0x999, &data), 0);

  // Only tags with 0x10 travel to another image.
  fl_image *out = fl_image_create((dir / "g.img").c_str(), "w");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(fl_image_copy_fields(out, in), 0);
  std::vector<uint32_t> tags;
  for (const fl_image_field &f : out->fields) tags.push_back(f.tag);
  EXPECT_EQ(tags, (std::vector<uint32_t>{0x214, 0x318}));
  fl_image_set_size(out, 2, 1);
  ASSERT_EQ(fl_image_put_row(out, row.data(), nullptr), 0);
  EXPECT_EQ(fl_image_copy_fields(out, in), FL_HEADER_WRITTEN);
  fl_close(out);
  fl_close(in);
}

TEST(ImageRows, NullRowsWriteZerosAndEndFinishesAShortImage) {
  scratch_dir dir;
  fl_image *img = fl_image_create((dir / "z.img").c_str(), "w");
  ASSERT_NE(img, nullptr);
  fl_image_set_size(img, 3, 40);
  fl_image_set_tile_size(img, 16, 16);
  fl_image_set_compression(img, 0);
  // Twenty rows fill the band 0 to 15 and leave four rows in the next, so fl_image_end meets an
  // unfinished band.
  for (int y = 0; y < 20; y++) ASSERT_EQ(fl_image_put_row(img, nullptr, nullptr), 0);
  EXPECT_EQ(fl_image_end(img), 0);
  EXPECT_EQ(fl_image_put_row(img, nullptr, nullptr), FL_AFTER_END);
  fl_close(img);
  const chunk g = top_group(read_file(dir / "z.img"));
  const chunk *tiles = find(g, "FOR4");
  ASSERT_NE(tiles, nullptr);
  ASSERT_EQ(tiles->kids.size(), 1u);  // the one full band; the rows of the unfinished band are not written
  EXPECT_EQ(tile_bounds(tiles->kids[0]), "0,0-2,15");
  bytes expect = {0, 0, 0, 0, 0, 2, 0, 15};
  // Bounds of 8 bytes and 3 x 16 pixels of 4 zero bytes make 200. The tile is cut to the image, so
  // it is 3 wide and not 16.
  expect.resize(8 + 3 * 16 * 4, 0);
  EXPECT_EQ(tiles->kids[0].data, expect);
}

}  // namespace
