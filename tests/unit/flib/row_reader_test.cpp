// The row reader: round trips, tiles in any order on files, pipes and memory, carried rows, hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "flib/bytes.h"
#include "flib/error.h"
#include "flib/image.h"
#include "test_files.h"

namespace {

using bytes = std::vector<uint8_t>;

// ---- building and taking apart image files, independently of the library ----

void put32(bytes &b, uint32_t v) {
  for (int i = 3; i >= 0; i--) b.push_back(uint8_t(v >> (8 * i)));
}
void put16(bytes &b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
void put_id(bytes &b, const char *id) {
  b.insert(b.end(), id, id + 4);
}

// The size field counts the data alone; zeros then bring the chunk to a multiple of 4. Three data
// bytes give a size of 3 and 12 bytes in all.
bytes plain_chunk(const char *id, const bytes &data) {
  bytes b;
  put_id(b, id);
  put32(b, uint32_t(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  while (b.size() % 4) b.push_back(0);
  return b;
}

// The size counts the type and the members but not the 8-byte header, so an empty group has size
// 4. Members have to be padded already, since nothing is added here.
bytes group(const char *id, const char *type, const bytes &members) {
  bytes b;
  put_id(b, id);
  put32(b, uint32_t(4 + members.size()));
  put_id(b, type);
  b.insert(b.end(), members.begin(), members.end());
  return b;
}

// Tests fill this in braces, in field order: {32, 96, 3, 0, 5, 0} is 32 x 96, channels 3, one byte
// per channel, 5 tiles, uncompressed.
struct tbhd {
  uint32_t width, height, channels = 3;
  uint16_t bytes_minus_one = 0, tiles = 1;
  uint32_t compression = 0;
};

bytes header_chunk(const tbhd &h, size_t size = 32) {
  bytes d;
  put32(d, h.width);
  put32(d, h.height);
  put16(d, 1);
  put16(d, 1);
  put32(d, h.channels);
  put16(d, h.bytes_minus_one);
  put16(d, h.tiles);
  put32(d, h.compression);
  put32(d, 0);
  put32(d, 0);
  // A size other than 32 cuts the header or extends it: 18 ends just after bytes_minus_one, and 40
  // adds 8 bytes of 0xEE that a reader has to skip.
  d.resize(size, 0xEE);
  return plain_chunk("TBHD", d);
}

// A tile chunk: bounds, then the coded bytes as given.
bytes tile_chunk(const char *id, int x1, int y1, int x2, int y2, const bytes &coded) {
  bytes d;
  put16(d, uint16_t(x1));
  put16(d, uint16_t(y1));
  put16(d, uint16_t(x2));
  put16(d, uint16_t(y2));
  d.insert(d.end(), coded.begin(), coded.end());
  return plain_chunk(id, d);
}

// The hand-made picture: 8-bit B, G, R, A of pixel (x, y).
uint8_t px(int x, int y, int c) {
  // The sum wraps at 256. One step in x, y or c changes it by 7, 13 or 61, so a shifted row or a
  // swapped channel shows. Pixel (2, 3) has blue 14 + 39 = 53.
  return uint8_t(x * 7 + y * 13 + c * 61);
}

// Uncompressed colour-and-alpha data of a tile: per pixel A, B, G, R.
bytes raw_tile(int x1, int y1, int x2, int y2) {
  bytes d;
  // Bounds are inclusive and rows go upwards, so 0,0 to 15,15 yields 16 x 16 x 4 = 1024 bytes.
  // Alpha comes first here, while a delivered pixel has it last.
  for (int y = y1; y <= y2; y++)
    for (int x = x1; x <= x2; x++)
      for (int c : {3, 0, 1, 2}) d.push_back(px(x, y, c));
  return d;
}

bytes raw_rgba(int x1, int y1, int x2, int y2) {
  return tile_chunk("RGBA", x1, y1, x2, y2, raw_tile(x1, y1, x2, y2));
}

bytes image_file(const tbhd &h, const bytes &tiles, const bytes &between = {}) {
  bytes members = plain_chunk("FVER", {0, 1, 0, 1});
  bytes hd = header_chunk(h);
  members.insert(members.end(), hd.begin(), hd.end());
  members.insert(members.end(), between.begin(), between.end());
  bytes tb = group("FOR4", "TBMP", tiles);
  members.insert(members.end(), tb.begin(), tb.end());
  return group("FOR4", "CIMG", members);
}

template <typename... T>
bytes cat(const T &...parts) {
  bytes b;
  (b.insert(b.end(), parts.begin(), parts.end()), ...);
  return b;
}

// A chunk of a file as raw bytes (header, data and padding).
struct raw_chunk {
  std::string id;
  bytes all;
};

// The members of the image group, and the tile chunks of its tile group, of a file with known sizes.
void take_apart(const bytes &f, std::vector<raw_chunk> &members, std::vector<raw_chunk> &tiles) {
  // The outer size leaves out its own 8-byte header. Members start at 12, after header and type,
  // and tiles likewise start 12 bytes into their group.
  size_t end = 8 + fl_get_be32(&f[4]);
  for (size_t pos = 12; pos + 8 <= end;) {
    std::string id(f.begin() + long(pos), f.begin() + long(pos) + 4);
    size_t size = fl_get_be32(&f[pos + 4]), total = 8 + ((size + 3) & ~size_t(3));
    if (id == "FOR4") {
      for (size_t t = pos + 12; t + 8 <= pos + 8 + size;) {
        size_t ts = 8 + ((fl_get_be32(&f[t + 4]) + 3) & ~size_t(3));
        tiles.push_back({std::string(f.begin() + long(t), f.begin() + long(t) + 4),
                         bytes(f.begin() + long(t), f.begin() + long(t + ts))});
        t += ts;
      }
    } else {
      members.push_back({id, bytes(f.begin() + long(pos), f.begin() + long(pos + total))});
    }
    pos += total;
  }
}

// Group sizes are computed afresh, and the tile group goes after the other members whatever its
// place was.
bytes put_together(const std::vector<raw_chunk> &members, const std::vector<raw_chunk> &tiles) {
  bytes m, t;
  for (const raw_chunk &c : members) m.insert(m.end(), c.all.begin(), c.all.end());
  for (const raw_chunk &c : tiles) t.insert(t.end(), c.all.begin(), c.all.end());
  bytes tb = group("FOR4", "TBMP", t);
  return group("FOR4", "CIMG", cat(m, tb));
}

// ---- reading ----

struct rows {
  std::vector<bytes> colour, depth;
};

// Reads every row; returns the first error (0 when all rows came and the next call gave 107).
int read_all(fl_image *img, rows &out, bool want_depth = true, bool deep = false) {
  // A null image means that opening failed, so the error left by that call is the result.
  if (!img) return fl_get_error();
  // The depth has to be chosen before the row size is asked for, as 16-bit channels double the
  // bytes in a row.
  if (deep) fl_image_set_depth(img, 2);
  int w = 0, h = 0;
  if (int e = fl_image_get_size(img, &w, &h)) return e;
  size_t n = fl_image_row_bytes(img);
  for (int y = 0; y < h; y++) {
    bytes c(n), d(size_t(w) * 4);
    if (int e = fl_image_read_row(img, c.data(), want_depth ? d.data() : nullptr)) return e;
    out.colour.push_back(c);
    if (want_depth) out.depth.push_back(d);
  }
  uint8_t *c = nullptr;
  int e = fl_image_get_row(img, &c, nullptr);
  EXPECT_EQ(e, FL_AFTER_END);
  EXPECT_EQ(c, nullptr);
  return 0;
}

// The name from fl_mem_name refers to the bytes of `file` where they lie, so they must outlive the
// image. Flags are set before the first row is read.
int read_bytes(const bytes &file, rows &out, uint32_t flags = 0, bool want_depth = true) {
  fl_image *img = fl_image_create(fl_mem_name(file.data(), int64_t(file.size())).c_str(), "r");
  if (!img) return fl_get_error();
  fl_image_set_flags(img, flags, 1);
  int e = read_all(img, out, want_depth);
  fl_close(img);
  return e;
}

// ---- round trips ----

struct trip {
  int width, height;
  unsigned channels;
  int bytes, codec;
  bool top, packed;
};

// Shown in test listings as the name already says it all.
void PrintTo(const trip &, std::ostream *os) { *os << "trip"; }

// gtest needs unique names made of letters, digits and underscores, so each field of the trip goes
// in, as in 100x70_ch7_16bit_codec3_top_packed.
std::string trip_name(const testing::TestParamInfo<trip> &info) {
  const trip &t = info.param;
  char buf[96];
  snprintf(buf, sizeof buf, "%dx%d_ch%x_%dbit_codec%d_%s_%s", t.width, t.height, t.channels, t.bytes * 8,
           t.codec, t.top ? "top" : "bottom", t.packed ? "packed" : "default");
  return buf;
}

// A written value of channel c at (x, y): runs on the right half, a busy pattern on the left.
uint16_t sample(int x, int y, int c, int width) {
  // On the right half the value ignores x and changes every fourth row, which gives long runs: for
  // c = 1 it is 0x2345 in rows 0 to 3 and 0x2446 in rows 4 to 7. On the left it alters from pixel
  // to pixel. An image of width 1 has only the right half.
  if (x >= width / 2) return uint16_t(0x1234 + c * 0x1111 + (y / 4) * 0x0101);
  return uint16_t((x / 3) * 0x9E37 + y * 0x3C6F + c * 0x7F4A + (x & 1));
}

class RoundTrip : public testing::TestWithParam<trip> {};

TEST_P(RoundTrip, RowsComeBackAsWritten) {
  const trip t = GetParam();
  // The channels the file should hold: bits above the low four are dropped, and FL_CH_NO_COLOUR
  // takes colour out.
  unsigned stored = (t.channels & 0xF) & ((t.channels & FL_CH_NO_COLOUR) ? ~FL_CH_COLOUR : ~0u);
  bool colour = stored & FL_CH_COLOUR, alpha = stored & FL_CH_ALPHA, depth = stored & FL_CH_DEPTH;
  // Channels in a written pixel, in memory order.
  std::vector<int> present;  // 0 B, 1 G, 2 R, 3 A
  // Unpacked rows have four channels whatever is stored. Packed rows without colour carry one grey
  // value, taken here from slot 1, with alpha in front of it if alpha is stored.
  if (!t.packed)
    present = {0, 1, 2, 3};
  else if (colour)
    present = alpha ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{0, 1, 2};
  else
    present = alpha ? std::vector<int>{3, 1} : std::vector<int>{1};
  const int cpp = int(present.size());

  // Raw data needs at most 4 x 2 bytes of channels and 4 of depth, 12 per pixel. Twice that and 64
  // KiB more leave room for headers and for coded data that grows.
  bytes buffer(size_t(t.width) * t.height * 24 + 65536);
  std::string name = fl_mem_name(buffer.data(), int64_t(buffer.size()));
  fl_image *img = fl_image_create(name.c_str(), "w");
  ASSERT_NE(img, nullptr) << fl_get_error();
  ASSERT_EQ(fl_image_set_size(img, t.width, t.height), 0);
  fl_image_set_channels(img, t.channels);
  fl_image_set_depth(img, t.bytes);
  fl_image_set_compression(img, t.codec);
  fl_image_set_flags(img, (t.top ? unsigned(FL_IMG_TOP_FIRST) : 0u) | (t.packed ? unsigned(FL_IMG_PACKED) : 0u), 1);
  // Written row k is image row y (from the bottom, or from the top).
  auto image_row = [&](int k) { return t.top ? t.height - 1 - k : k; };
  for (int k = 0; k < t.height; k++) {
    int y = image_row(k);
    bytes c(size_t(t.width) * cpp * t.bytes), d(size_t(t.width) * 4);
    for (int x = 0; x < t.width; x++) {
      for (int i = 0; i < cpp; i++) {
        // The value depends on the place in the image, not on the order of writing, so the rows
        // read can be checked in either order. An 8-bit image gets the low byte.
        uint16_t v = sample(x, y, present[size_t(i)], t.width);
        size_t at = (size_t(x) * cpp + i) * t.bytes;
        if (t.bytes == 2)
          fl_put_le16(&c[at], v);
        else
          c[at] = uint8_t(v);
      }
      fl_put_le32(&d[size_t(x) * 4], uint32_t(x * 0x01000193u + y * 0x9E3779B9u));
    }
    ASSERT_EQ(fl_image_put_row(img, c.data(), d.data()), 0) << k;
  }
  ASSERT_EQ(fl_close(img), 0);
  // The buffer is larger than the file, so the length comes from the outer size field, read after
  // fl_close has finished the file.
  bytes file(buffer.begin(), buffer.begin() + long(8 + fl_get_be32(&buffer[4])));

  for (bool deep : {false, true}) {
    for (bool read_top : {false, true}) {
      fl_image *in = fl_image_create(fl_mem_name(file.data(), int64_t(file.size())).c_str(), "r");
      ASSERT_NE(in, nullptr) << fl_get_error();
      EXPECT_EQ(fl_image_get_channels(in), int(stored));
      fl_image_set_flags(in, (read_top ? unsigned(FL_IMG_TOP_FIRST) : 0u) | (t.packed ? unsigned(FL_IMG_PACKED) : 0u), 1);
      rows got;
      ASSERT_EQ(read_all(in, got, true, deep), 0) << "deep " << deep << " top " << read_top;
      fl_close(in);
      const int out_bytes = deep ? 2 : 1;
      // What a channel reads back as: the value written, narrowed or widened, or the filling rules.
      auto expect = [&](int x, int y, int ch) -> uint16_t {
        uint16_t v = sample(x, y, ch, t.width);
        // Unpacked rows have to fill channels that are not stored: blue and red repeat the value
        // of slot 1, and missing alpha reads as full.
        if (!t.packed) {
          if (!colour && (ch == 0 || ch == 2)) v = sample(x, y, 1, t.width);
          if (!alpha && ch == 3) return deep ? 0xFFFF : 0xFF;
        }
        // Cutting to 8 bits comes first, since only that byte was written. Narrowing keeps the
        // high byte, 0x2345 to 0x23; widening multiplies by 257, 0x45 to 0x4545, so that 0xFF
        // becomes 0xFFFF.
        if (t.bytes == 1) v &= 0xFF;
        if (t.bytes == 2 && !deep) return uint16_t(v >> 8);
        if (t.bytes == 1 && deep) return uint16_t(v * 257);
        return v;
      };
      ASSERT_EQ(got.colour.size(), size_t(t.height));
      // A misread image can differ nearly everywhere, so the row and pixel loops stop once five
      // mismatches are reported.
      int wrong = 0;
      for (int k = 0; k < t.height && wrong < 5; k++) {
        int y = read_top ? t.height - 1 - k : k;
        for (int x = 0; x < t.width && wrong < 5; x++) {
          for (int i = 0; i < cpp; i++) {
            size_t at = (size_t(x) * cpp + i) * out_bytes;
            uint16_t v = deep ? fl_get_le16(&got.colour[size_t(k)][at]) : got.colour[size_t(k)][at];
            uint16_t e = expect(x, y, present[size_t(i)]);
            if (v != e) {
              ADD_FAILURE() << (deep ? "16-bit" : "8-bit") << (read_top ? " top first" : "") << ": row " << y
                            << " x " << x << " channel " << present[size_t(i)] << ": " << v << " not " << e;
              wrong++;
            }
          }
          uint32_t z = fl_get_le32(&got.depth[size_t(k)][size_t(x) * 4]);
          uint32_t ez = depth ? uint32_t(x * 0x01000193u + y * 0x9E3779B9u) : 0;
          if (z != ez) {
            ADD_FAILURE() << (deep ? "16-bit" : "8-bit") << (read_top ? " top first" : "") << ": depth row "
                          << y << " x " << x;
            wrong++;
          }
        }
      }
    }
  }
}

std::vector<trip> trips() {
  std::vector<trip> out;
  // The sizes cover a single pixel, one small tile, one less and one more than 64, a width past
  // 4096 where the default tile size changes, and an image of several tiles. All combinations make
  // 5 x 7 x 2 x 4 x 2 x 2 = 1120 cases.
  const std::pair<int, int> sizes[] = {{1, 1}, {16, 16}, {63, 65}, {4097, 3}, {100, 70}};
  const unsigned channel_sets[] = {0x3, 0x1, 0x0, 0x2, 0x12, 0x7, 0x4};
  for (auto [w, h] : sizes)
    for (unsigned ch : channel_sets)
      for (int b : {1, 2})
        for (int codec : {0, 1, 2, 3})
          for (bool top : {false, true})
            for (bool packed : {false, true}) out.push_back({w, h, ch, b, codec, top, packed});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Table, RoundTrip, testing::ValuesIn(trips()), trip_name);

// ---- tile order and stream kinds ----

bytes written_image(int width, int height, unsigned channels, int depth_bytes,
                    std::vector<bytes> &colour_rows, std::vector<bytes> &depth_rows) {
  bytes buffer(size_t(width) * height * 24 + 65536);
  fl_image *img = fl_image_create(fl_mem_name(buffer.data(), int64_t(buffer.size())).c_str(), "w");
  EXPECT_NE(img, nullptr);
  fl_image_set_size(img, width, height);
  fl_image_set_channels(img, channels);
  fl_image_set_depth(img, depth_bytes);
  // Tiles of 32 x 16 split a 100 x 70 image into 4 columns and 5 bands, enough to make their order
  // matter.
  fl_image_set_tile_size(img, 32, 16);
  std::mt19937 rng(5);
  for (int y = 0; y < height; y++) {
    bytes c(size_t(width) * 4 * depth_bytes), d(size_t(width) * 4);
    // Bytes go in stretches of 16: one repeats the row number and the next two are random, so the
    // coder meets both runs and noise. The fixed seed gives the same image each time.
    for (size_t i = 0; i < c.size(); i++) c[i] = (i / 16) % 3 ? uint8_t(rng()) : uint8_t(y);
    for (size_t i = 0; i < d.size(); i++) d[i] = uint8_t(rng());
    EXPECT_EQ(fl_image_put_row(img, c.data(), d.data()), 0);
    colour_rows.push_back(c);
    depth_rows.push_back(d);
  }
  fl_close(img);
  return bytes(buffer.begin(), buffer.begin() + long(8 + fl_get_be32(&buffer[4])));
}

TEST(TileOrder, SameRowsWhateverTheOrderAndTheStream) {
  std::vector<bytes> colour, depth;
  bytes original = written_image(100, 70, 0x7, 1, colour, depth);
  std::vector<raw_chunk> members, tiles;
  take_apart(original, members, tiles);
  ASSERT_EQ(tiles.size(), 2u * 4 * 5);  // 4 columns of 32, 5 bands of 16, colour and depth

  auto x1_of = [](const raw_chunk &c) { return fl_get_be16(&c.all[8]); };
  auto y1_of = [](const raw_chunk &c) { return fl_get_be16(&c.all[10]); };
  std::vector<std::pair<std::string, std::vector<raw_chunk>>> orders;
  orders.push_back({"band by band", tiles});
  auto by_column = tiles;
  // Stable sorting keeps the written order among tiles with equal keys: bands go on rising within
  // a column, and colour stays ahead of its depth tile.
  std::stable_sort(by_column.begin(), by_column.end(), [&](auto &a, auto &b) { return x1_of(a) < x1_of(b); });
  orders.push_back({"column by column", by_column});
  auto shuffled = tiles;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
  orders.push_back({"shuffled", shuffled});
  orders.push_back({"reversed", std::vector<raw_chunk>(tiles.rbegin(), tiles.rend())});
  auto top_down = tiles;
  std::stable_sort(top_down.begin(), top_down.end(), [&](auto &a, auto &b) { return y1_of(a) > y1_of(b); });
  orders.push_back({"top band first", top_down});

  scratch_dir dir;
  for (auto &[order, list] : orders) {
    bytes file = put_together(members, list);
    write_file(dir / "t.img", file);
    // The same bytes go through memory, a file and a pipe. A pipe cannot be rewound, so there the
    // rows must come out right without going back for a tile passed earlier.
    const std::string names[] = {fl_mem_name(file.data(), int64_t(file.size())), dir / "t.img",
                                 "pipe:cat " + (dir / "t.img")};
    for (const std::string &name : names) {
      for (bool top : {false, true}) {
        fl_image *img = fl_image_create(name.c_str(), "r");
        ASSERT_NE(img, nullptr) << order << " " << name;
        fl_image_set_flags(img, top ? unsigned(FL_IMG_TOP_FIRST) : 0u, 1);
        rows got;
        ASSERT_EQ(read_all(img, got), 0) << order << " " << name << " top " << top;
        fl_close(img);
        for (int k = 0; k < 70; k++) {
          int y = top ? 69 - k : k;
          ASSERT_EQ(got.colour[size_t(k)], colour[size_t(y)]) << order << " " << name << " row " << y;
          ASSERT_EQ(got.depth[size_t(k)], depth[size_t(y)]) << order << " " << name << " row " << y;
        }
      }
    }
  }
}

TEST(TileOrder, TilesOfDifferentHeightsCarryRowsOver) {
  // Left column: tiles of 64 rows; right column: tiles of 32 rows; bands come out 32 rows high.
  tbhd h{32, 96, 3, 0, 5, 0};
  // Bottom first, the left tile covers rows 0 to 63 and the right one only 0 to 31, so 32 rows are
  // complete and the left tile's rows 32 to 63 have to be kept for the next band. Top first, the
  // same happens with its rows 31 to 0. The two columns are stored in opposite directions, so
  // neither reading order meets all tiles in sequence.
  bytes tiles = cat(raw_rgba(0, 0, 15, 63), raw_rgba(0, 64, 15, 95), raw_rgba(16, 64, 31, 95),
                    raw_rgba(16, 32, 31, 63), raw_rgba(16, 0, 31, 31));
  bytes file = image_file(h, tiles);
  for (bool top : {false, true}) {
    fl_image *img = fl_image_create(fl_mem_name(file.data(), int64_t(file.size())).c_str(), "r");
    ASSERT_NE(img, nullptr);
    fl_image_set_flags(img, top ? unsigned(FL_IMG_TOP_FIRST) : 0u, 1);
    for (int k = 0; k < 96; k++) {
      int y = top ? 95 - k : k;
      uint8_t *c = nullptr;
      ASSERT_EQ(fl_image_get_row(img, &c, nullptr), 0) << k;
      if (k % 32 == 0) {
        EXPECT_EQ(img->band_height, 32) << "band at " << k;
      }
      for (int x = 0; x < 32; x++)
        for (int ch = 0; ch < 4; ch++) ASSERT_EQ(c[x * 4 + ch], px(x, y, ch)) << "x " << x << " y " << y;
    }
    fl_close(img);
  }
}

TEST(RowReader, ColourOnlyNeverDecodesDepthTiles) {
  // The ZBUF tiles are not valid RLE: only a reader that asks for depth meets the error.
  tbhd h{16, 16, 0x7, 0, 1, 1};
  // The ZBUF chunk comes first, so the colour-only reader has to step over it. The count of 1 in
  // the header covers both chunks, as they share one tile. The RGBA data is raw although the
  // header says compression 1; it has the tile's full 1024 bytes and is expected back unchanged.
  bytes broken(300, 0xFF);
  bytes file = image_file(h, cat(tile_chunk("ZBUF", 0, 0, 15, 15, broken), raw_rgba(0, 0, 15, 15)));
  rows colour_only, both;
  EXPECT_EQ(read_bytes(file, colour_only, 0, false), 0);
  ASSERT_EQ(colour_only.colour.size(), 16u);
  EXPECT_EQ(colour_only.colour[3][8], px(2, 3, 0));
  EXPECT_EQ(read_bytes(file, both), FL_BAD_COMPRESSION);
}

TEST(RowReader, GetRowHandsOutPointersAndNullForMissingPlanes) {
  tbhd h{16, 2, 0x3, 0, 1, 0};
  bytes file = image_file(h, raw_rgba(0, 0, 15, 1));
  fl_image *img = fl_image_create(fl_mem_name(file.data(), int64_t(file.size())).c_str(), "r");
  ASSERT_NE(img, nullptr);
  // Starts at a value that is not null, so that finding null proves the call wrote it.
  uint8_t *c = nullptr, *d = reinterpret_cast<uint8_t *>(1);
  ASSERT_EQ(fl_image_get_row(img, &c, &d), 0);
  EXPECT_EQ(d, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c[4 * 5 + 2], px(5, 0, 2));
  fl_close(img);
}

TEST(RowReader, TileGroupEndingEarlyGives107AtThatRow) {
  // The second band lacks its right tile.
  tbhd h{32, 32, 3, 0, 4, 0};
  // The header promises 4 tiles and the group holds 3. Rows of the complete lower band still come
  // out, the error waits until row 16, and `c`, which was set for row 15, goes back to null.
  bytes file = image_file(h, cat(raw_rgba(0, 0, 15, 15), raw_rgba(16, 0, 31, 15), raw_rgba(0, 16, 15, 31)));
  fl_image *img = fl_image_create(fl_mem_name(file.data(), int64_t(file.size())).c_str(), "r");
  ASSERT_NE(img, nullptr);
  uint8_t *c = nullptr;
  for (int y = 0; y < 16; y++) ASSERT_EQ(fl_image_get_row(img, &c, nullptr), 0);
  EXPECT_EQ(fl_image_get_row(img, &c, nullptr), FL_AFTER_END);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(fl_get_error(), FL_AFTER_END);
  fl_close(img);
}

TEST(RowReader, FieldsAndOtherChunksBeforeTheTilesAreSkipped) {
  tbhd h{16, 1, 3, 0, 1, 0};
  // One entry with tag 0x101 (low byte first), length 2, "ok" and two bytes of padding, then the
  // entry of zeros that ends the list.
  bytes fields = {0x01, 0x01, 0, 0, 0, 0, 0, 2, 'o', 'k', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  bytes file = image_file(
      h, raw_rgba(0, 0, 15, 0),
      cat(plain_chunk("FLDS", fields), plain_chunk("AUTH", {'a'}), plain_chunk("XTRA", {1, 2, 3})));
  fl_image *img = fl_image_create(fl_mem_name(file.data(), int64_t(file.size())).c_str(), "r");
  ASSERT_NE(img, nullptr);
  const void *data = nullptr;
  EXPECT_EQ(fl_image_get_field(img, 0x101, &data), 2);
  rows got;
  EXPECT_EQ(read_all(img, got), 0);
  fl_close(img);
}

TEST(RowReader, ShortAndLongHeaders) {
  // 18 bytes: no tile count and no compression (0, uncompressed); 40 bytes: the rest is skipped.
  const tbhd h{16, 2, 3, 0, 1, 0};
  // With 18 bytes the tile count of 1 is cut off, so it reads as 0, and the tile must still be
  // accepted without a count to hold it against.
  for (size_t size : {size_t(18), size_t(40)}) {
    bytes members = cat(header_chunk(h, size), group("FOR4", "TBMP", raw_rgba(0, 0, 15, 1)));
    bytes file = group("FOR4", "CIMG", members);
    fl_image *img = fl_image_create(fl_mem_name(file.data(), int64_t(file.size())).c_str(), "r");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(fl_image_get_tile_count(img), size == 18 ? 0 : 1);
    EXPECT_EQ(img->version, FL_IMAGE_OLD_VERSION);  // no FVER
    rows got;
    EXPECT_EQ(read_all(img, got), 0) << size;
    ASSERT_EQ(got.colour.size(), 2u);
    EXPECT_EQ(got.colour[1][4 * 3 + 1], px(3, 1, 1));
    fl_close(img);
  }
}

// ---- hostile files ----

struct hostile {
  const char *what;
  bytes file;
  // A negative value accepts any error, as long as there is one.
  int error;
};

std::vector<hostile> hostile_files() {
  const tbhd two{32, 16, 3, 0, 2, 0};
  const tbhd one{16, 16, 3, 0, 1, 0};
  // One byte short of the 1024 the tile needs, and below one byte past it. The size field of the
  // chunk says 1023 or 1025, so padding does not hide the difference.
  bytes short_data = raw_tile(0, 0, 15, 15);
  short_data.pop_back();
  bytes long_data = raw_tile(0, 0, 15, 15);
  long_data.push_back(0);
  tbhd rle = one;
  rle.compression = 1;
  // Several cases are shaped to reach one particular check. The tile given twice has a count of 3,
  // so the surplus-tile check cannot answer first. The overlapping columns share 16 to 19. The
  // tile that overlaps delivered rows begins at row 8, inside the band of the first tile. The huge
  // tile would need 32768 x 32768 x 4 bytes, 4 GiB, from 4 bytes of data. A tile group without
  // tiles gives FL_AFTER_END, while a missing group is FL_BAD_STRUCTURE.
  std::vector<hostile> out = {
      {"tile right of the image", image_file(one, raw_rgba(8, 0, 23, 15)), FL_BAD_STRUCTURE},
      {"tile above the image", image_file(one, raw_rgba(0, 8, 15, 23)), FL_BAD_STRUCTURE},
      {"tile taller than the image", image_file(one, raw_rgba(0, 0, 15, 31)), FL_BAD_STRUCTURE},
      {"inverted columns", image_file(one, tile_chunk("RGBA", 15, 0, 0, 15, raw_tile(0, 0, 15, 15))),
       FL_BAD_STRUCTURE},
      {"inverted rows", image_file(one, tile_chunk("RGBA", 0, 15, 15, 0, raw_tile(0, 0, 15, 15))),
       FL_BAD_STRUCTURE},
      {"same tile twice",
       image_file({32, 16, 3, 0, 3, 0},
                  cat(raw_rgba(0, 0, 15, 15), raw_rgba(0, 0, 15, 15), raw_rgba(16, 0, 31, 15))),
       FL_BAD_STRUCTURE},
      {"overlapping columns", image_file(two, cat(raw_rgba(0, 0, 19, 15), raw_rgba(16, 0, 31, 15))),
       FL_BAD_STRUCTURE},
      {"overlap into delivered rows",
       image_file({16, 32, 3, 0, 3, 0},
                  cat(raw_rgba(0, 0, 15, 15), raw_rgba(0, 8, 15, 31), raw_rgba(0, 16, 15, 31))),
       FL_BAD_STRUCTURE},
      {"more tiles than counted",
       image_file({32, 16, 3, 0, 1, 0}, cat(raw_rgba(0, 0, 15, 15), raw_rgba(16, 0, 31, 15))),
       FL_BAD_STRUCTURE},
      {"coded data shorter than the tile", image_file(one, tile_chunk("RGBA", 0, 0, 15, 15, short_data)),
       FL_BAD_COMPRESSION},
      {"coded data longer than the tile", image_file(one, tile_chunk("RGBA", 0, 0, 15, 15, long_data)),
       FL_BAD_COMPRESSION},
      {"a few bytes claiming a huge tile",
       image_file({32768, 32768, 3, 0, 1, 1}, tile_chunk("RGBA", 0, 0, 32767, 32767, {0xFF, 1, 2, 3})),
       FL_BAD_COMPRESSION},
      {"broken run packets", image_file(rle, tile_chunk("RGBA", 0, 0, 15, 15, bytes(200, 0xFF))),
       FL_BAD_COMPRESSION},
      {"tile without bounds", image_file(one, plain_chunk("RGBA", {0, 0, 0})), FL_BAD_STRUCTURE},
      {"width 0", image_file({0, 16, 3, 0, 1, 0}, raw_rgba(0, 0, 15, 15)), FL_BAD_IMAGE_SIZE},
      {"width 40000", image_file({40000, 16, 3, 0, 1, 0}, raw_rgba(0, 0, 15, 15)), FL_BAD_IMAGE_SIZE},
      {"height 0x80000002", image_file({16, 0x80000002u, 3, 0, 1, 0}, raw_rgba(0, 0, 15, 15)),
       FL_BAD_IMAGE_SIZE},
      {"5 bytes per channel", image_file({16, 16, 3, 4, 1, 0}, raw_rgba(0, 0, 15, 15)), FL_BAD_HEADER},
      {"unknown compression", image_file({16, 16, 3, 0, 1, 40}, raw_rgba(0, 0, 15, 15)),
       FL_UNKNOWN_COMPRESSION},
      {"no tiles at all", image_file(one, {}), FL_AFTER_END},
      {"no header", group("FOR4", "CIMG", group("FOR4", "TBMP", raw_rgba(0, 0, 15, 15))), FL_NO_HEADER},
      {"no tile group", group("FOR4", "CIMG", header_chunk(one)), FL_BAD_STRUCTURE},
      {"another group in place of the tiles",
       group("FOR4", "CIMG", cat(header_chunk(one), group("CAT4", "TBMP", {}))), FL_BAD_STRUCTURE},
  };
  bytes truncated = image_file(one, raw_rgba(0, 0, 15, 15));
  // The size fields still promise the 100 bytes that are cut off, so the data ends inside the
  // tile.
  truncated.resize(truncated.size() - 100);
  out.push_back({"file cut inside a tile", truncated, -1});
  return out;
}

TEST(HostileFiles, EachGivesItsErrorAndNoCrash) {
  scratch_dir dir;
  for (const hostile &h : hostile_files()) {
    write_file(dir / "h.img", h.file);
    const std::string names[] = {fl_mem_name(h.file.data(), int64_t(h.file.size())), dir / "h.img",
                                 "pipe:cat " + (dir / "h.img")};
    for (const std::string &name : names) {
      for (uint32_t flags : {0u, uint32_t(FL_IMG_TOP_FIRST)}) {
        fl_image *img = fl_image_create(name.c_str(), "r");
        // Opening has to succeed even when the header is bad; the expected error must come from
        // read_all, on the size query or on a row.
        ASSERT_NE(img, nullptr) << h.what;
        fl_image_set_flags(img, flags, 1);
        rows got;
        int e = read_all(img, got);
        fl_close(img);
        if (h.error < 0)
          EXPECT_NE(e, 0) << h.what << " on " << name;
        else
          EXPECT_EQ(e, h.error) << h.what << " on " << name << " flags " << flags;
      }
    }
  }
}

}  // namespace
