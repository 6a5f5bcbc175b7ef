// Loading images into the display buffers: channel order, grey, 16 bits, shrinking, clipping, Z, titles.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "container_bytes.h"
#include "loader.h"
#include "reader_codes.h"
#include "reader_input.h"
#include "viewer_state.h"

using namespace test_bytes;

namespace {

// A copy of what the viewer state held while the handler ran. The tests need it because the loader
// frees its display buffers once the image has been shown.
struct shown_image {
  int width, height;
  std::vector<uint32_t> pixels;  // R, G, B, A bytes as one little-endian word each
  std::vector<float> depth;
  std::string name;
  bool straight = false;
};
std::vector<shown_image> g_shown;

// Runs as the image-ready handler, so each push is one image that load_from_input showed. Planes
// that were not loaded stay empty vectors, which is how the depth test sees that Z was left out.
int capture() {
  shown_image s{pv.display_width, pv.display_height, {}, {}, pv.image_name, pv.straight};
  // Widened before the product. Colour takes four bytes a pixel and depth one float a pixel, so
  // the same count serves both copies.
  size_t n = size_t(pv.display_width) * size_t(pv.display_height);
  if (pv.colour) {
    s.pixels.resize(n);
    std::memcpy(s.pixels.data(), pv.colour.get(), n * 4);
  }
  if (pv.depth) s.depth.assign(pv.depth.get(), pv.depth.get() + n);
  g_shown.push_back(std::move(s));
  return 0;
}

// Red goes in the lowest byte, so on a little-endian machine the word matches R, G, B, A in
// memory: rgba(1, 2, 3, 0) is 0x00030201. The casts come before the shifts because an int alpha of
// 128 or more shifted by 24 would not fit in an int.
uint32_t rgba(int r, int g, int b, int a) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24; }

// The loader reports through the global pv and through g_shown, so both are reset before each
// test. Settings such as shrink, load_z or single_file would otherwise carry over into the next
// one.
class Loading : public ::testing::Test {
 protected:
  void SetUp() override {
    pv = viewer_state{};
    pv.screen_width = 1280;
    pv.screen_height = 1024;
    set_image_ready_handler(capture);
    g_shown.clear();
  }
  // Loads a whole file image from memory and gives back the reader's code, 0 for success. The
  // input is built on the caller's bytes, which stay alive until the call returns. The default
  // name has a folder so that the tests can see it dropped from the title.
  int load_bytes(const bytes &data, const char *name = "dir/pic.iff", bool from_stdin = false) {
    memory_input in(data.data(), data.size());
    return load_from_input(in, name, from_stdin);
  }
};

TEST_F(Loading, ColourTilesArriveAsRgbaBottomRowFirst) {
  // Coded order B, G, R per pixel; two rows of two pixels.
  bytes values = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
  // The header arguments are width, height, channel flags (1 colour, 2 alpha, 4 Z), 0 or 1 for 8
  // or 16 bits, and the tile count. Tile bounds are inclusive, so 0, 0, 1, 1 covers two by two
  // pixels. With no alpha in the file the fourth byte is 0.
  ASSERT_EQ(load_bytes(image(tbhd(2, 2, 1, 0, 1), {raw_tile("RGBA", 0, 0, 1, 1, values)})), 0);
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0].pixels, (std::vector<uint32_t>{rgba(1, 2, 3, 0), rgba(4, 5, 6, 0), rgba(7, 8, 9, 0),
                                                      rgba(10, 11, 12, 0)}));
  EXPECT_EQ(g_shown[0].name, "pic.iff");
  EXPECT_EQ(pv.title_suffix, " - 2x2 - 1:1");
  EXPECT_FALSE(pv.colour) << "buffers are freed after the image was shown";
}

TEST_F(Loading, GreyShowsInAllThreeChannelsAndSixteenBitsKeepTheHighByte) {
  // Flags of 0 mean a single grey value per pixel, here 40 and 200.
  ASSERT_EQ(load_bytes(image(tbhd(2, 1, 0, 0, 1), {raw_tile("RGBA", 0, 0, 1, 0, {40, 200})})), 0);
  EXPECT_EQ(g_shown.back().pixels, (std::vector<uint32_t>{rgba(40, 40, 40, 0), rgba(200, 200, 200, 0)}));
  // 16 bits with alpha: A, B, G, R as big-endian 16-bit values.
  bytes deep = {0x12, 0x34, 0x01, 0x00, 0x02, 0xff, 0x03, 0x80};
  // The low byte is cut off, not rounded: green 0x02ff gives 2, and red 0x0380 gives 3. Alpha
  // 0x1234 gives 0x12.
  ASSERT_EQ(load_bytes(image(tbhd(1, 1, 3, 1, 1), {raw_tile("RGBA", 0, 0, 0, 0, deep)})), 0);
  EXPECT_EQ(g_shown.back().pixels, (std::vector<uint32_t>{rgba(3, 2, 1, 0x12)}));
}

// Sampling starts afresh at the left edge of each tile, so the step of three is broken at the
// seam: output column 20 comes from source column 60 and column 21 from 64, not 63.
TEST_F(Loading, ShrinkTakesEveryThirdPixelOfEachTile) {
  pv.shrink = 3;
  bytes left, right;
  for (int y = 0; y < 3; y++) {
    // Red holds the source column and green the source row, so each output pixel tells where it
    // was taken from. The expected green of 0 means that row 0 was used.
    for (int x = 0; x < 64; x++) left.insert(left.end(), {0, uint8_t(y), uint8_t(x)});
    for (int x = 64; x < 100; x++) right.insert(right.end(), {0, uint8_t(y), uint8_t(x)});
  }
  ASSERT_EQ(load_bytes(image(tbhd(100, 3, 1, 0, 2), {raw_tile("RGBA", 0, 0, 63, 2, left),
                                                       raw_tile("RGBA", 64, 0, 99, 2, right)})),
            0);
  const shown_image &s = g_shown.back();
  ASSERT_EQ(s.width, 33);
  ASSERT_EQ(s.height, 1);
  // The first tile fills columns 0..20 (64 / 3 = 21 pixels) from source columns 0, 3, ..., 60; the second
  // columns 21..32 from 64, 67, ...
  for (int i = 0; i < 21; i++) EXPECT_EQ(s.pixels[size_t(i)], rgba(3 * i, 0, 0, 0)) << i;
  for (int i = 21; i < 33; i++) EXPECT_EQ(s.pixels[size_t(i)], rgba(64 + 3 * (i - 21), 0, 0, 0)) << i;
  // The title gives the size in the file, not the 33 x 1 that is shown.
  EXPECT_EQ(pv.title_suffix, " - 100x3 - 1:3");
}

TEST_F(Loading, LargeImagesShrinkToFitTheScreen) {
  pv.screen_width = 100;
  pv.screen_height = 100;
  // The magnified size is what has to fit the screen. At magnification 1 a shrink of 2 would do,
  // since 120 / 2 = 60.
  pv.magnification = 2;
  bytes values(size_t(120) * 3, 0);
  ASSERT_EQ(load_bytes(image(tbhd(120, 1, 1, 0, 1), {raw_tile("RGBA", 0, 0, 119, 0, values)})), 0);
  // 120 x 2 > 100: shrink 2 gives 60 x 2 > 100, shrink 3 gives 40 x 2 = 80.
  EXPECT_EQ(pv.current_shrink, 3);
  EXPECT_EQ(g_shown.back().width, 40);
}

// Plain division would give 3 / 4 = 0 rows or columns, an empty image. The short side is held at 1
// instead, while the long side gives 400 / 4 = 100.
TEST_F(Loading, AThinImageShrunkKeepsOneRowOrColumnOfItsColours) {
  pv.screen_width = 100;
  pv.screen_height = 100;
  // 400 x 3 and 3 x 400 need shrink 4: fewer rows (columns) than the shrink still give one, from the middle.
  for (bool wide : {true, false}) {
    int w = wide ? 400 : 3, h = wide ? 3 : 400;
    bytes values;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        int across = wide ? y : x;  // the short axis
        // Coded as B, G, R: blue is 200 on the middle line of the short axis and 0 beside it, so a
        // pixel from the wrong line shows at once. Green is half the position along the long axis,
        // which keeps 399 within a byte as 199.
        values.insert(values.end(), {uint8_t(across == 1 ? 200 : 0), uint8_t(wide ? x / 2 : y / 2), 50});
      }
    ASSERT_EQ(load_bytes(image(tbhd(w, h, 1, 0, 1), {raw_tile("RGBA", 0, 0, w - 1, h - 1, values)})), 0);
    // Taken again after each load, because pushing another image can move the elements of g_shown
    // and leave an older reference dangling.
    const shown_image &s = g_shown.back();
    EXPECT_EQ(pv.current_shrink, 4);
    ASSERT_EQ(s.width, wide ? 100 : 1);
    ASSERT_EQ(s.height, wide ? 1 : 100);
    // Output pixel i comes from position 4 * i on the long axis, whose green is 4 * i / 2 = 2 * i.
    for (int i = 0; i < 100; i++) EXPECT_EQ(s.pixels[size_t(i)], rgba(50, 2 * i, 200, 0)) << wide << " " << i;
  }
}

// Three outcomes: a tile partly outside loses its outer pixels, one wholly outside is accepted and
// draws nothing, and one whose right edge lies before its left edge fails the load.
TEST_F(Loading, TilesReachingOutsideTheImageAreClippedAndInvertedBoundsRefused) {
  bytes values;
  for (int x = 0; x < 6; x++) values.insert(values.end(), {0, 0, uint8_t(10 + x)});
  // The tile codes six pixels for an image four wide. Values 14 and 15 belong to columns 4 and 5
  // and are dropped.
  ASSERT_EQ(load_bytes(image(tbhd(4, 1, 1, 0, 1), {raw_tile("RGBA", 0, 0, 5, 0, values)})), 0);
  EXPECT_EQ(g_shown.back().pixels,
            (std::vector<uint32_t>{rgba(10, 0, 0, 0), rgba(11, 0, 0, 0), rgba(12, 0, 0, 0), rgba(13, 0, 0, 0)}));
  ASSERT_EQ(load_bytes(image(tbhd(4, 4, 1, 0, 1), {raw_tile("RGBA", 9000, 9000, 9000, 9000, {1, 2, 3})})), 0);
  EXPECT_EQ(load_bytes(image(tbhd(4, 1, 1, 0, 1), {raw_tile("RGBA", 3, 0, 1, 0, bytes(9, 0))})), RC_BAD_TILING);
}

TEST_F(Loading, DepthTilesFillTheZBuffer) {
  bytes z;
  for (float f : {1.5f, -2.0f}) {
    uint32_t w;
    // Copies the bit pattern of the float into a word, since the Z tile stores the floats
    // themselves and not converted numbers.
    std::memcpy(&w, &f, 4);
    put32(z, w);
  }
  ASSERT_EQ(load_bytes(image(tbhd(2, 1, 1 | 4, 0, 1), {raw_tile("RGBA", 0, 0, 1, 0, bytes(6, 7)),
                                                         raw_tile("ZBUF", 0, 0, 1, 0, z)})),
            0);
  EXPECT_EQ(g_shown.back().depth, (std::vector<float>{1.5f, -2.0f}));
  // With Z loading off the same file still loads without an error; only the depth buffer is
  // absent.
  pv.load_z = false;
  ASSERT_EQ(load_bytes(image(tbhd(2, 1, 1 | 4, 0, 1), {raw_tile("RGBA", 0, 0, 1, 0, bytes(6, 7)),
                                                         raw_tile("ZBUF", 0, 0, 1, 0, z)})),
            0);
  EXPECT_TRUE(g_shown.back().depth.empty());
}

TEST_F(Loading, HeadersOf24And32BytesReadAlikeAndTheTileListIsKeptUpTo8192) {
  bytes tile = raw_tile("RGBA", 0, 0, 0, 0, {1, 2, 3});
  // The limit goes by the tile count in the header, not by the tiles present: both files hold one
  // tile, but 8192 keeps the list and 8193 does not.
  ASSERT_EQ(load_bytes(image(tbhd(1, 1, 1, 0, 8192, 24), {tile})), 0);
  // Copied now because the next load replaces pv.header.
  image_header h24 = pv.header;
  EXPECT_TRUE(pv.tiles_kept);
  EXPECT_EQ(pv.tiles_listed, 1);
  ASSERT_EQ(load_bytes(image(tbhd(1, 1, 1, 0, 8193, 32), {tile})), 0);
  EXPECT_FALSE(pv.tiles_kept);
  EXPECT_EQ(pv.tiles_listed, 0);
  // The two files differ in header length and tile count, so the comparison covers just the eight
  // bytes from width on.
  EXPECT_EQ(std::memcmp(&h24.width, &pv.header.width, 8), 0);
  EXPECT_EQ(g_shown[0].pixels, g_shown[1].pixels);
}

// The same header and tile are loaded without and with the FLDS chunk, so the record alone
// accounts for the change in the straight flag. The colours stay as coded even with an alpha of
// 128.
TEST_F(Loading, TheRecordOfStraightColourIsReadFromTheFieldsAndSavesKeepIt) {
  // A field of the record (tag in little-endian order, length, one byte padded), then the end of the fields.
  bytes fields = {'A', 'R', 'T', 'S', 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  bytes header = tbhd(1, 1, 3, 0, 1);
  bytes tile = raw_tile("RGBA", 0, 0, 0, 0, {128, 30, 20, 10});
  ASSERT_EQ(load_bytes(image(header, {tile})), 0);
  ASSERT_EQ(load_bytes(image(header, {tile}, {chunk("FLDS", fields)})), 0);
  ASSERT_EQ(g_shown.size(), 2u);
  EXPECT_FALSE(g_shown[0].straight);
  EXPECT_TRUE(g_shown[1].straight);
  EXPECT_EQ(g_shown[1].pixels, (std::vector<uint32_t>{rgba(10, 20, 30, 128)}));  // shown as the file has it
}

// The NAME chunk counts only for standard input. The second load has the same bytes but takes the
// last part of its path, with both kinds of slash as separators.
TEST_F(Loading, StandardInputIsTitledByItsNameChunk) {
  bytes data = image(tbhd(1, 1, 1, 0, 1), {raw_tile("RGBA", 0, 0, 0, 0, {1, 2, 3})}, {chunk("NAME", {'s', 'h', 'o', 't'})});
  ASSERT_EQ(load_bytes(data, "stdin", true), 0);
  EXPECT_EQ(g_shown.back().name, "shot");
  ASSERT_EQ(load_bytes(data, "a/b\\file.iff", false), 0);
  EXPECT_EQ(g_shown.back().name, "file.iff");
}

TEST_F(Loading, SingleFileAnimationsAndReloadsSelectOneImageForm) {
  std::vector<bytes> forms;
  // Form n holds red 10 * n, so the red value tells which form was loaded.
  for (uint8_t v : {10, 20, 30}) forms.push_back(image(tbhd(1, 1, 1, 0, 1), {raw_tile("RGBA", 0, 0, 0, 0, {0, 0, v})}));
  bytes file = group("CAT4", "MOVI", forms);
  ASSERT_EQ(load_bytes(file), 0);
  ASSERT_EQ(g_shown.size(), 3u) << "every image form of a file is shown in turn";
  // In this mode current_frame picks the form, counted from 1: frame 2 gives red 20, and only one
  // image is added to g_shown.
  pv.single_file = true;
  pv.current_frame = 2;
  ASSERT_EQ(load_bytes(file), 0);
  ASSERT_EQ(g_shown.size(), 4u);
  EXPECT_EQ(g_shown.back().pixels[0], rgba(20, 0, 0, 0));
  pv.reload_mode = true;
  pv.current_frame = 3;
  ASSERT_EQ(load_bytes(file), 0);
  EXPECT_EQ(g_shown.size(), 4u) << "reloads do not enter the viewing loop";
  // The handler did not run, so the buffers are still in pv after the load, and the first byte is
  // the red of form 3.
  EXPECT_EQ(pv.colour[0], 30);
}

// Codes are zero or negative, and the text shows them without the sign. An unknown negative code
// still shows its number, while a positive one is called invalid.
TEST(ReaderCodes, Texts) {
  struct {
    long code;
    const char *text;
  } cases[] = {{0, "(0) no error"}, {-2, "(2) parsing complete"}, {-110, "(110) bad image tiling"},
               {-50, "(50) unknown error code"}, {7, "invalid error code"}, {-113, "(113) image has no 16 bits channel"}};
  for (auto &c : cases) EXPECT_EQ(reader_error_text(c.code), c.text);
  // Searching backward from position 0 can match only at the start, so this checks the prefix and
  // leaves the wording open.
  EXPECT_EQ(reader_error_text(-3).rfind("(3) ", 0), 0u);
}

}  // namespace
