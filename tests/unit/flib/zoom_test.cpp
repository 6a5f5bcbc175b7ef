// Resampled reading: spans and weights seen through pixels, nearest sampling, phases, kernels from filter
// files, clamping, planes and modes, errors.
#include "flib/zoom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flib/access.h"
#include "flib/bytes.h"
#include "flib/error.h"
#include "flib/image.h"
#include "test_files.h"

namespace {

using bytes = std::vector<uint8_t>;

// A picture in memory: 4 channels (B, G, R, A) per pixel of 1 or 2 bytes, bottom row first, optional depth.
struct picture {
  int width = 0, height = 0, bytes_per_channel = 1;
  unsigned channels = FL_CH_COLOUR | FL_CH_ALPHA;
  std::vector<bytes> rows;
  std::vector<std::vector<float>> depth;
};

// A picture whose every channel of every pixel holds the value that f gives for (x, y, channel).
template <typename F>
picture make_picture(int w, int h, F f, int bpc = 1) {
  picture p;
  p.width = w, p.height = h, p.bytes_per_channel = bpc;
  for (int y = 0; y < h; y++) {
    bytes row(size_t(w) * 4 * size_t(bpc));
    for (int x = 0; x < w; x++)
      for (int c = 0; c < 4; c++) {
        int v = f(x, y, c);
        if (bpc == 1)
          row[size_t(x * 4 + c)] = uint8_t(v);
        else
          fl_put_le16(&row[size_t(x * 8 + c * 2)], uint16_t(v));
      }
    p.rows.push_back(row);
  }
  return p;
}

std::string write_picture(const scratch_dir &dir, const std::string &name, const picture &p) {
  std::string file = dir / name;
  fl_image *img = fl_image_create(file.c_str(), "w");
  EXPECT_NE(img, nullptr);
  fl_image_set_size(img, p.width, p.height);
  fl_image_set_channels(img, p.channels | (p.depth.empty() ? 0u : unsigned(FL_CH_DEPTH)));
  fl_image_set_depth(img, p.bytes_per_channel);
  for (int y = 0; y < p.height; y++)
    EXPECT_EQ(fl_image_put_row(img, p.rows[size_t(y)].data(),
                               p.depth.empty() ? nullptr : p.depth[size_t(y)].data()),
              0);
  fl_close(img);
  return file;
}

// Reads every row of the image; one byte (or one 16-bit value) per channel, channels in memory order.
std::vector<std::vector<int>> read_all(fl_image *img, int bpc = 1) {
  int w = 0, h = 0;
  EXPECT_EQ(fl_image_get_size(img, &w, &h), 0);
  std::vector<std::vector<int>> out;
  for (int y = 0; y < h; y++) {
    uint8_t *c = nullptr;
    EXPECT_EQ(fl_image_get_row(img, &c, nullptr), 0) << "row " << y;
    if (!c) return out;
    std::vector<int> row;
    for (int i = 0; i < w * 4; i++) row.push_back(bpc == 1 ? c[i] : fl_get_le16(c + 2 * i));
    out.push_back(row);
  }
  return out;
}

// One channel (0 = B ... 3 = A) of one row.
std::vector<int> channel(const std::vector<int> &row, int c) {
  std::vector<int> v;
  for (size_t i = size_t(c); i < row.size(); i += 4) v.push_back(row[i]);
  return v;
}

class Zoom : public testing::Test {
 protected:
  void SetUp() override { fl_set_error(0); }
  void TearDown() override {
    for (fl_image *img : open_) fl_close(img);
  }
  fl_image *open(const picture &p) {
    std::string file = write_picture(dir_, "in" + std::to_string(open_.size()) + ".iff", p);
    fl_image *img = fl_image_create(file.c_str(), "r");
    EXPECT_NE(img, nullptr);
    open_.push_back(img);
    return img;
  }
  // A one-row (or one-column) grey-level picture whose B channel holds the values, G the same, R 0, A 255.
  fl_image *line(const std::vector<int> &values, bool vertical = false) {
    int n = int(values.size());
    return open(make_picture(vertical ? 1 : n, vertical ? n : 1, [&](int x, int y, int c) {
      int v = values[size_t(vertical ? y : x)];
      return c == 3 ? 255 : c == 2 ? 0 : v;
    }));
  }
  scratch_dir dir_;
  std::vector<fl_image *> open_;
};

// ---- spans seen through pixels ----

struct span_case {
  const char *what;
  std::vector<int> in;
  int size;
  std::vector<int> out;
};

TEST_F(Zoom, BoxSpansGrowAndShrinkOnBothAxes) {
  // Growing 2 to 4: pixel 0 alone, 12296/4088, 4120/12264, pixel 1 alone; shrinking 4 to 2: pairs 8192/8192
  // (a half rounds up in 8.8 and again at the end).
  const span_case cases[] = {
      {"grow", {0, 255}, 4, {0, 64, 191, 255}},
      {"grow, other way", {255, 0}, 4, {255, 191, 64, 0}},
      {"shrink", {10, 20, 30, 41}, 2, {15, 36}},
      {"shrink, halves", {0, 1, 0, 1}, 2, {1, 1}},
  };
  // The shipped "box" and the built-in box of a missing file agree.
  int missing = 0;
  for (std::string kind : {"box", "missing"})
    for (const auto &k : cases)
      for (bool vertical : {false, true}) {
        // Kernels are kept by name: each missing name is looked for (and reported) once.
        std::string filter = kind == "box" ? kind : "zoom_missing_" + std::to_string(missing++);
        SCOPED_TRACE(filter + ", " + k.what + (vertical ? ", rows" : ", columns"));
        fl_image *img = line(k.in, vertical);
        int e = fl_zoom_attach(img, filter.c_str(), vertical ? 1 : k.size, vertical ? k.size : 1, 0, 0, 0.5f,
                               0.5f);
        // A missing file leaves 112 current, and still resamples with the built-in box.
        EXPECT_EQ(e, kind == "box" ? 0 : FL_UNKNOWN_FILTER);
        EXPECT_EQ(fl_get_error(), e);
        EXPECT_NE(fl_zoom_of(img), nullptr);
        int w = 0, h = 0;
        fl_image_get_size(img, &w, &h);
        EXPECT_EQ(vertical ? h : w, k.size);
        EXPECT_EQ(vertical ? w : h, 1);
        auto rows = read_all(img);
        std::vector<int> got, grey;
        for (const auto &r : rows)
          for (int v : channel(r, 0)) got.push_back(v);
        for (const auto &r : rows)
          for (int v : channel(r, 1)) grey.push_back(v);
        EXPECT_EQ(got, k.out);
        EXPECT_EQ(grey, k.out);
        for (const auto &r : rows) {
          EXPECT_EQ(channel(r, 2), std::vector<int>(r.size() / 4, 0));
          EXPECT_EQ(channel(r, 3), std::vector<int>(r.size() / 4, 255));
        }
      }
}

TEST_F(Zoom, OwnSizeAttachesNothingAndBoxAtOwnSizeIsRemoved) {
  picture p = make_picture(5, 3, [](int x, int y, int c) { return x * 40 + y * 7 + c; });
  fl_image *plain = open(p);
  EXPECT_EQ(fl_image_set_size(plain, 5, 3), 0);
  EXPECT_EQ(fl_zoom_of(plain), nullptr);
  // Every span of the box at scale 1 has one pixel: the kernels go, and with nothing else to do, the
  // resampler.
  fl_image *boxed = open(p);
  EXPECT_EQ(fl_zoom_attach(boxed, "box", 5, 3, 0, 0, 0.5f, 0.5f), 0);
  EXPECT_EQ(fl_zoom_of(boxed), nullptr);
  for (fl_image *img : {plain, boxed}) {
    auto rows = read_all(img);
    ASSERT_EQ(rows.size(), 3u);
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 5; x++) EXPECT_EQ(rows[size_t(y)][size_t(x * 4 + 1)], x * 40 + y * 7 + 1);
  }
}

// ---- nearest sampling and phases ----

TEST_F(Zoom, ImpulseTakesNearestColumnsAndRepeatsRows) {
  struct {
    const char *filter;
    int w, h;        // source
    int to_w, to_h;  // destination
    float phase;     // both axes
    std::vector<int> columns, rows;
  } cases[] = {
      {"impulse", 4, 4, 2, 2, 0.5f, {1, 3}, {1, 3}},
      {"dirac", 2, 2, 4, 4, 0.5f, {0, 0, 1, 1}, {0, 0, 1, 1}},
      // Phases out of range are held inside the pixel: 0 acts as 0.000001, 1 (and more) as 0.999999.
      {"impulse", 4, 4, 2, 2, 0.0f, {0, 2}, {0, 2}},
      {"impulse", 4, 4, 2, 2, -3.0f, {0, 2}, {0, 2}},
      {"impulse", 4, 4, 2, 2, 1.0f, {1, 3}, {1, 3}},
      {"impulse", 4, 4, 2, 2, 7.0f, {1, 3}, {1, 3}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(std::string(k.filter) + " phase " + std::to_string(k.phase));
    fl_image *img = open(make_picture(k.w, k.h, [](int x, int y, int c) { return x * 10 + y * 50 + c; }));
    ASSERT_EQ(fl_zoom_attach(img, k.filter, k.to_w, k.to_h, 0, 0, k.phase, k.phase), 0);
    auto rows = read_all(img);
    ASSERT_EQ(rows.size(), k.rows.size());
    for (size_t y = 0; y < rows.size(); y++)
      for (size_t x = 0; x < k.columns.size(); x++)
        for (int c = 0; c < 4; c++)
          EXPECT_EQ(rows[y][x * 4 + size_t(c)], k.columns[x] * 10 + k.rows[y] * 50 + c) << x << "," << y;
    uint8_t *row = nullptr;
    EXPECT_EQ(fl_image_get_row(img, &row, nullptr), FL_AFTER_END);
  }
}

TEST_F(Zoom, DefaultFilterNameIsUsedWhenNoneIsGiven) {
  fl_zoom_set_default("impulse");
  fl_image *img = line({0, 100, 200, 250});
  EXPECT_EQ(fl_image_set_size(img, 2, 1), 0);
  fl_zoom_set_default(nullptr);
  EXPECT_EQ(channel(read_all(img)[0], 0), (std::vector<int>{100, 250}));
}

// ---- kernels from filter files ----

TEST_F(Zoom, ShippedFiltersKeepFlatPicturesFlat) {
  for (const char *filter : {"box", "sinc", "triangle", "gaussian", "mitchell", "lanczos3", "auto"})
    for (int size : {7, 23}) {
      SCOPED_TRACE(std::string(filter) + " to " + std::to_string(size));
      fl_set_error(0);
      fl_image *img = open(make_picture(13, 11, [](int, int, int c) { return 40 + 50 * c; }));
      ASSERT_EQ(fl_zoom_attach(img, filter, size, size, 0, 0, 0.5f, 0.5f), 0);
      ASSERT_NE(fl_zoom_of(img), nullptr);
      auto rows = read_all(img);
      ASSERT_EQ(rows.size(), size_t(size));
      for (const auto &r : rows)
        for (int c = 0; c < 4; c++) EXPECT_EQ(channel(r, c), std::vector<int>(size_t(size), 40 + 50 * c));
    }
}

TEST_F(Zoom, AutoGrowsWithBoxAndShrinksWithSinc) {
  auto edge = [](int x, int y, int c) { return (x + y) % 3 ? 230 : 20; };
  for (auto [w, h, expected] :
       {std::tuple{19, 17, "box"}, std::tuple{5, 4, "sinc"}, std::tuple{6, 12, "box"}}) {
    SCOPED_TRACE(expected);
    fl_image *a = open(make_picture(9, 8, edge));
    fl_image *b = open(make_picture(9, 8, edge));
    ASSERT_EQ(fl_zoom_attach(a, "auto", w, h, 0, 0, 0.5f, 0.5f), 0);
    ASSERT_EQ(fl_zoom_attach(b, expected, w, h, 0, 0, 0.5f, 0.5f), 0);
    EXPECT_EQ(read_all(a), read_all(b));
  }
}

TEST_F(Zoom, KernelsAreReusedByNameUnlessOptionSaysOtherwise) {
  // A filter file that changes between attaches: a kernel already in the list is used again, unless kernels
  // are made private, in which case each attach reads the file afresh.
  std::string file = dir_ / "zoom_changing";
  auto shrink = [&]() {
    fl_image *img = line({0, 200, 0, 200, 0, 200});
    EXPECT_EQ(fl_zoom_attach(img, file.c_str(), 3, 1, 0, 0, 0.5f, 0.5f), 0);
    return channel(read_all(img)[0], 0);
  };
  auto write_kernel = [&](const char *body) {
    write_file(file, std::string("radius = 1\nnoclip = 1\n") + body);
  };
  fl_image_options(FL_OPT_PRIVATE_KERNELS, 1);
  write_kernel("y = abs(x) < 0.5\n");  // a box over one source pixel of the two under each destination pixel
  auto narrow = shrink();
  write_kernel("y = 1\n");
  auto flat = shrink();
  fl_image_options(FL_OPT_PRIVATE_KERNELS, 0);
  EXPECT_NE(narrow, flat);
  EXPECT_EQ(flat, (std::vector<int>{67, 100, 133}));  // thirds and quarters of 200

  write_kernel("y = abs(x) < 0.5\n");
  EXPECT_EQ(shrink(), narrow);
  write_kernel("y = 1\n");
  EXPECT_EQ(shrink(), narrow);  // the named kernel stays
}

TEST_F(Zoom, NegativeLobesAreClampedAt8And16Bits) {
  // A step seen through a kernel with negative side lobes overshoots on both sides of the edge.
  std::string kernel = FL_FIXTURES "/zoom_overshoot";
  struct {
    const char *what;
    int bpc, read_depth, top;
  } cases[] = {{"8-bit", 1, 1, 255}, {"8-bit read as 16", 1, 2, 65535}, {"16-bit", 2, 2, 65535}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    int high = k.bpc == 1 ? 255 : 65535;
    fl_image *img = open(make_picture(
        8, 1, [&](int x, int, int) { return x < 4 ? 0 : high; }, k.bpc));
    fl_image_set_depth(img, k.read_depth);
    ASSERT_EQ(fl_zoom_attach(img, kernel.c_str(), 32, 1, 0, 0, 0.5f, 0.5f), 0);
    auto row = channel(read_all(img, k.read_depth)[0], 0);
    ASSERT_EQ(row.size(), 32u);
    // Clamped, the row never falls; wrapped values would jump around the edge.
    for (size_t i = 1; i < row.size(); i++) EXPECT_LE(row[i - 1], row[i]) << i;
    EXPECT_EQ(row.front(), 0);
    EXPECT_EQ(row.back(), k.top);
    EXPECT_EQ(row[13], 0);  // just before the edge: below zero before clamping
    EXPECT_EQ(row[18], k.top);
  }
}

TEST_F(Zoom, FilterNamesAreFilesNotCommands) {
  std::string mark = dir_ / "ran";
  fl_image *img = line({1, 2, 3, 4});
  std::string name = "|touch " + mark;
  EXPECT_EQ(fl_zoom_attach(img, name.c_str(), 2, 1, 0, 0, 0.5f, 0.5f), FL_UNKNOWN_FILTER);
  std::string pipe = "pipe:touch " + mark;
  EXPECT_EQ(fl_zoom_attach(img, pipe.c_str(), 3, 1, 0, 0, 0.5f, 0.5f), FL_UNKNOWN_FILTER);
  EXPECT_FALSE(std::filesystem::exists(mark));
  // A file that does not compile leaves its expression error and resamples with the box.
  std::string broken = dir_ / "zoom_broken";
  write_file(broken, std::string("y = (x"));
  EXPECT_NE(fl_zoom_attach(img, broken.c_str(), 2, 1, 0, 0, 0.5f, 0.5f), 0);
  EXPECT_NE(fl_get_error(), FL_UNKNOWN_FILTER);
  EXPECT_EQ(channel(read_all(img)[0], 0), (std::vector<int>{2, 4}));  // (1+2)/2 and (3+4)/2, halves up
}

// ---- planes, modes, sizes ----

TEST_F(Zoom, EveryChannelAndTheDepthPlaneResample) {
  picture p = make_picture(4, 2, [](int x, int y, int c) { return 10 * (c + 1) + 20 * x + 100 * y; });
  for (int y = 0; y < 2; y++) p.depth.push_back({1.0f + y, 3.0f + y, -2.0f, 10.0f});
  fl_image *img = open(p);
  ASSERT_EQ(fl_zoom_attach(img, "box", 2, 1, 0, 0, 0.5f, 0.5f), 0);
  uint8_t *c = nullptr, *d = nullptr;
  ASSERT_EQ(fl_image_get_row(img, &c, &d), 0);
  ASSERT_NE(d, nullptr);
  float depth[2];
  memcpy(depth, d, sizeof depth);
  EXPECT_FLOAT_EQ(depth[0], 2.5f);  // mean of 1, 3, 2, 4
  EXPECT_FLOAT_EQ(depth[1], 4.0f);  // mean of -2, 10, -2, 10
  for (int x = 0; x < 2; x++)
    for (int ch = 0; ch < 4; ch++)
      EXPECT_EQ(c[x * 4 + ch], 10 * (ch + 1) + 20 * (2 * x) + 10 + 50) << x << ch;

  // Grey with alpha: B = G = R after resampling, alpha on its own.
  picture grey = make_picture(4, 1, [](int x, int, int c) { return c == 3 ? 200 - 40 * x : 30 * x; });
  grey.channels = FL_CH_ALPHA;
  fl_image *g = open(grey);
  ASSERT_EQ(fl_zoom_attach(g, "box", 2, 1, 0, 0, 0.5f, 0.5f), 0);
  auto row = read_all(g)[0];
  EXPECT_EQ(row, (std::vector<int>{15, 15, 15, 180, 75, 75, 75, 100}));
}

TEST_F(Zoom, ReadRowCopiesTheDestinationRow) {
  fl_image *img = line({0, 255});
  fl_image_set_depth(img, 2);  // 8-bit file, 16-bit delivery
  ASSERT_EQ(fl_zoom_attach(img, "impulse", 3, 1, 0, 0, 0.5f, 0.5f), 0);
  EXPECT_EQ(fl_image_row_bytes(img), 24u);
  std::vector<uint8_t> row(24 + 8, 0xEE);
  ASSERT_EQ(fl_image_read_row(img, row.data(), nullptr), 0);
  std::vector<int> b;
  for (int x = 0; x < 3; x++) b.push_back(fl_get_le16(&row[size_t(x) * 8]));
  EXPECT_EQ(b, (std::vector<int>{0, 65535, 65535}));  // columns 0, 1, 1; v * 257
  EXPECT_EQ(row[24], 0xEE);
}

TEST_F(Zoom, PalPictureFitsTheVideoFrame) {
  fl_image *img = open(make_picture(1024, 576, [](int x, int y, int c) { return (x ^ y) & 0xFF; }));
  ASSERT_EQ(fl_image_set_size(img, 720, 405), 0);
  EXPECT_EQ(fl_get_error(), 0);
  int w = 0, h = 0;
  ASSERT_EQ(fl_image_get_size(img, &w, &h), 0);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 405);
  EXPECT_EQ(read_all(img).size(), 405u);
  uint8_t *row = nullptr;
  EXPECT_EQ(fl_image_get_row(img, &row, nullptr), FL_AFTER_END);
}

TEST_F(Zoom, Errors) {
  fl_image *img = line({1, 2});
  for (auto [w, h] : {std::pair{0, 1}, std::pair{1, 32769}, std::pair{-5, 3}}) {
    EXPECT_EQ(fl_zoom_attach(img, "box", w, h, 0, 0, 0.5f, 0.5f), FL_BAD_IMAGE_SIZE);
    EXPECT_EQ(fl_image_set_size(img, w, h), FL_BAD_IMAGE_SIZE);
    EXPECT_EQ(fl_zoom_of(img), nullptr);
  }
  std::string out = dir_ / "out.iff";
  fl_image *written = fl_image_create(out.c_str(), "w");
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(fl_zoom_attach(written, nullptr, 10, 10, 0, 0, 0.5f, 0.5f), FL_BAD_MODE);
  fl_close(written);
  uint8_t *c = nullptr;
  EXPECT_EQ(fl_zoom_get_row(nullptr, &c, nullptr), FL_ZOOM_NO_INPUT);
}

}  // namespace
