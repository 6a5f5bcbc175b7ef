// The viewer's own writer: tile sizes, the bytes of a small file, pipes, errors, and files read back by flib.
#include "writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "flib/access.h"
#include "flib/bytes.h"
#include "flib/image.h"
#include "save.h"

namespace fs = std::filesystem;

namespace {

// Owns a fresh folder for one test. The destructor also runs when a failed ASSERT returns early,
// so nothing stays behind.
struct temp_dir {
  fs::path path;
  temp_dir() {
    // mkdtemp overwrites the six X in place, so the name must be a writable array and not a string
    // literal.
    char t[] = "/tmp/pvwriterXXXXXX";
    path = mkdtemp(t);
  }
  ~temp_dir() { fs::remove_all(path); }
};

// A file that cannot be opened gives an empty vector, so callers check the size before indexing.
std::vector<uint8_t> slurp(const fs::path &p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// RGBA picture, row 0 at the bottom, with values that tell every pixel apart.
std::vector<uint8_t> picture(int w, int h) {
  // Widening w first keeps the product from being computed in int.
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t *p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 7 + y);
      p[1] = uint8_t(y * 3);
      p[2] = uint8_t(x ^ y);
      p[3] = uint8_t(255 - x);
    }
  return px;
}

// Width and height both matter: 100x5000 gets 512x128 tiles, 5000x100 gets 256x64. Widths 8193 and
// 16384 fall in the same class, and 20000 moves on to wider, lower tiles of 2048x16.
TEST(writer, TileSizesByImageSize) {
  struct row {
    int w, h, tw, th;
  } rows[] = {{4096, 4096, 64, 64}, {100, 5000, 512, 128}, {5000, 100, 256, 64},
              {8193, 10, 1024, 32}, {16384, 1, 1024, 32},  {20000, 5, 2048, 16}};
  for (const row &r : rows) {
    tile_size t = tile_size_for(r.w, r.h);
    EXPECT_EQ(t.width, r.tw) << r.w << "x" << r.h;
    EXPECT_EQ(t.height, r.th) << r.w << "x" << r.h;
  }
}

// Calls go in the order open, comment, header, rows, close. The test then walks through the file
// chunk by chunk, so each offset below rests on the lengths before it.
TEST(writer, SmallFileBytesAndPatchedSizes) {
  temp_dir d;
  fs::path p = d.path / "a.iff";
  native_writer w;
  ASSERT_EQ(w.open(::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644)), 0);
  ASSERT_EQ(w.comment("image written by pixvue"), 0);
  ASSERT_EQ(w.header(2, 1, 1), 0);
  const uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(w.write_row(row), 0);
  // The header announced one row, so a second is refused with -108. The error sticks and close
  // returns it again, yet the file on disk is still complete.
  EXPECT_EQ(w.write_row(row), -108);
  EXPECT_EQ(w.close(), -108);
  std::vector<uint8_t> b = slurp(p);
  ASSERT_GT(b.size(), 100u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "FOR4");
  // A group's length leaves out its own eight bytes of tag and length.
  EXPECT_EQ(fl_get_be32(&b[4]), b.size() - 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "CIMG");
  EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "COMT");
  // The text has 23 characters and its closing zero is counted, which makes 24 and puts the next
  // chunk at 20 + 24 = 44.
  EXPECT_EQ(fl_get_be32(&b[16]), 24u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(&b[20])), "image written by pixvue");
  EXPECT_EQ(std::string(b.begin() + 44, b.begin() + 48), "TBHD");
  EXPECT_EQ(fl_get_be32(&b[48]), 24u);
  // Numbers are stored with the high byte first; the block opens with width 2 and height 1 in four
  // bytes each.
  const uint8_t head[24] = {0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(&b[52], head, 24), 0);
  EXPECT_EQ(std::string(b.begin() + 76, b.begin() + 80), "DATE");
  uint32_t date = fl_get_be32(&b[80]);
  EXPECT_EQ(date, 24u);  // "Wed Dec 16 15:02:01 2026"
  // Chunks start at multiples of four, so the length is rounded up: 24 stays 24 and the group
  // begins at 108, whereas 25 would take 28 bytes.
  size_t tbmp = 84 + ((date + 3) & ~3u);
  EXPECT_EQ(std::string(b.begin() + long(tbmp), b.begin() + long(tbmp) + 4), "FOR4");
  // Taken off the file size are everything before this group, its own eight bytes and the eight of
  // the outer GEND at the end.
  EXPECT_EQ(fl_get_be32(&b[tbmp + 4]), b.size() - 8 - tbmp - 8);  // up to and with its GEND
  EXPECT_EQ(std::string(b.end() - 16, b.end() - 12), "GEND");     // the TBMP group's, then the CIMG group's
  EXPECT_EQ(std::string(b.end() - 8, b.end() - 4), "GEND");
  // The length field of GEND holds this fixed marker and not a count of bytes.
  EXPECT_EQ(fl_get_be32(&b[b.size() - 4]), 0x80000000u);
}

// A pipe cannot be wound back to fill in lengths, so the outer group keeps the marker 0x80000002
// where a regular file has its real size.
TEST(writer, PipeKeepsUnknownSizes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<uint8_t> got;
  // Reading in a second thread keeps the writer from blocking on a full pipe. The loop ends when
  // the write end is closed, so the writer's close must release the descriptor or the join below
  // would hang.
  std::thread reader([&] {
    uint8_t buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.insert(got.end(), buf, buf + n);
    close(fds[0]);
  });
  native_writer w;
  ASSERT_EQ(w.open(fds[1]), 0);
  EXPECT_FALSE(w.seekable());
  w.header(1, 1, 1);
  const uint8_t row[4] = {9, 9, 9, 9};
  w.write_row(row);
  EXPECT_EQ(w.close(), 0);
  // The thread fills got without a lock, so the bytes may be looked at only after the join.
  reader.join();
  ASSERT_GT(got.size(), 20u);
  EXPECT_EQ(fl_get_be32(&got[4]), 0x80000002u);
  EXPECT_EQ(std::string(got.end() - 8, got.end() - 4), "GEND");
}

TEST(writer, ErrorsOfSizeAndShortImages) {
  temp_dir d;
  native_writer w;
  ASSERT_EQ(w.open(::open((d.path / "b").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  // An empty side is refused by the header call itself, with -101.
  EXPECT_EQ(w.header(0, 5, 1), -101);
  native_writer v;
  ASSERT_EQ(v.open(::open((d.path / "c").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  v.header(3, 3, 1);
  const uint8_t row[12] = {};
  v.write_row(row);
  // One of three announced rows was written. The shortage can be known only at the end, so close
  // reports it, with -107.
  EXPECT_EQ(v.close(), -107);
  native_writer dir;
  // The system opens a folder for reading without complaint, so the refusal has to come from the
  // writer's own check of the descriptor.
  EXPECT_EQ(dir.open(::open(d.path.c_str(), O_RDONLY | O_DIRECTORY)), -15);
}

// Pictures of several bands and tile columns, with and without alpha, read back exactly by flib.
TEST(writer, FlibReadsBackEveryPixel) {
  temp_dir d;
  struct row {
    int w, h;
    bool alpha;
  } rows[] = {{1, 1, false}, {70, 130, true}, {5000, 3, false}};
  for (const row &r : rows) {
    std::vector<uint8_t> px = picture(r.w, r.h);
    // The name is the same in each pass, so later pictures replace the earlier file and the folder
    // must still hold exactly one entry.
    fs::path p = d.path / "r.iff";
    ASSERT_EQ(write_image_file(p.string(), "", px.data(), r.w, r.h, r.alpha, false), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator{}), 1)
        << "no temporary left";
    fl_image *img = fl_image_open(p.c_str(), "r");
    ASSERT_NE(img, nullptr) << r.w;
    int w = 0, h = 0;
    fl_image_get_size(img, &w, &h);
    ASSERT_EQ(w, r.w);
    ASSERT_EQ(h, r.h);
    // Of the two low bits, both are set with alpha and just the lowest without.
    EXPECT_EQ(fl_image_get_channels(img) & 3, r.alpha ? 3 : 1);
    // Rows come back in file order, bottom row first as in px, so y must count upwards without
    // skipping any.
    for (int y = 0; y < r.h; y++) {
      uint8_t *c = nullptr, *z = nullptr;
      ASSERT_EQ(fl_image_get_row(img, &c, &z), 0) << y;
      for (int x = 0; x < r.w; x++) {
        const uint8_t *s = &px[(size_t(y) * r.w + x) * 4];
        // flib delivers blue, green, red, alpha while px holds red first, so indices 0 and 2 are
        // crossed.
        ASSERT_EQ(c[x * 4 + 2], s[0]) << x << "," << y;
        ASSERT_EQ(c[x * 4 + 1], s[1]) << x << "," << y;
        ASSERT_EQ(c[x * 4 + 0], s[2]) << x << "," << y;
        if (r.alpha) {
          ASSERT_EQ(c[x * 4 + 3], s[3]) << x << "," << y;
        }
      }
    }
    fl_image_close(img);
  }
}

// The matte is inverted on the way to the file: 255 - 40 = 215 is what flib reads back.
TEST(writer, ReverseMatteInvertsAlpha) {
  temp_dir d;
  std::vector<uint8_t> px = {1, 2, 3, 40};
  fs::path p = d.path / "m.iff";
  ASSERT_EQ(write_image_file(p.string(), "", px.data(), 1, 1, true, true), "");
  fl_image *img = fl_image_open(p.c_str(), "r");
  ASSERT_NE(img, nullptr);
  uint8_t *c, *z;
  ASSERT_EQ(fl_image_get_row(img, &c, &z), 0);
  EXPECT_EQ(c[3], 215);
  fl_image_close(img);
}

// The same pixel is written twice, differing only in the recorded alpha mode. Asking for
// associated colour must then multiply the straight one, 200 * 128 / 255 = 100, and leave the
// other at 200.
TEST(writer, StraightColourIsRecordedSoThatFlibTurnsItAsAsked) {
  temp_dir d;
  std::vector<uint8_t> px = {200, 100, 50, 128};
  for (bool straight : {false, true}) {
    fs::path p = d.path / "s.iff";
    ASSERT_EQ(write_image_file(p.string(), "", px.data(), 1, 1, true, false, straight), "");
    fl_image *img = fl_image_open(p.c_str(), "r");
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(fl_image_get_alpha_mode(img), straight ? FL_ALPHA_STRAIGHT : FL_ALPHA_ASSOCIATED);
    // The mode is set before the first row is fetched, since it decides how that row is delivered.
    fl_image_set_alpha_mode(img, FL_ALPHA_ASSOCIATED);
    uint8_t *c, *z;
    ASSERT_EQ(fl_image_get_row(img, &c, &z), 0);
    EXPECT_EQ(c[2], straight ? 100 : 200) << straight;  // R: 200 at half coverage
    fl_image_close(img);
  }
}

TEST(writer, UnwritableFolderLeavesNothing) {
  std::vector<uint8_t> px(4, 0);
  // The error text names the file together with the system's reason; searching for it allows other
  // words around it.
  std::string err = write_image_file("/nonexistent-folder/x.iff", "", px.data(), 1, 1, false, false);
  EXPECT_NE(err.find("/nonexistent-folder/x.iff: No such file or directory"), std::string::npos) << err;
}

// A name given by the user comes first, then overwriting the loaded picture, then the default name
// pixvue.out with the frame number.
TEST(save, OutputNamesInOrderOfPrecedence) {
  struct row {
    const char *what;
    save_state s;
    name_inputs in;
    const char *want;
  };
  auto given = [](const char *n, bool anim) {
    save_state s;
    s.save_name = n;
    s.save_name_given = true;
    s.save_animation = anim;
    return s;
  };
  // The inputs build on one another by copying, so a field set on at7 or anim must be set before
  // the next copy is taken.
  name_inputs at7;
  at7.frame = 7;
  name_inputs anim = at7;
  anim.animation = true;
  anim.first_dir = "/pics/";
  anim.animation_name = "walk";
  name_inputs padded = anim;
  padded.pad = true;
  save_state overwrite;
  overwrite.overwrite = true;
  name_inputs single = at7;
  single.reload_name = "/pics/still.iff";
  // In the given name the length of the last run of # sets the width, so ## turns 7 into 07.
  // Without a mark, an animation puts the number before the extension's period; a period in a
  // folder name does not count. The first folder is used for an animation, not for a single image.
  const row rows[] = {
      {"last run of #", given("a#b/shot##.iff", false), at7, "a#b/shot07.iff"},
      {"period in an animation", given("shot.iff", true), at7, "shot7.iff"},
      {"no period", given("shot", true), at7, "shot7"},
      {"period only in a folder", given("my.dir/shot", true), at7, "my.dir/shot7"},
      {"single image as given", given("shot.iff", false), at7, "shot.iff"},
      {"overwrite a single image", overwrite, single, "/pics/still.iff"},
      {"overwrite an animation frame", overwrite, anim, "/pics/walk.7"},
      {"overwrite padded", overwrite, padded, "/pics/walk.0007"},
      {"default", save_state{}, at7, "pixvue.out.7"},
      {"default padded in the first folder", save_state{}, padded, "/pics/pixvue.out.0007"},
  };
  for (const row &r : rows) EXPECT_EQ(output_name(r.s, r.in), r.want) << r.what;
}

}  // namespace
