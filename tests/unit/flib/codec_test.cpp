// Tile codecs: exact coded bytes, round trips over every codec and layout, and hostile coded data.
#include "flib/codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "flib/error.h"

namespace {

using bytes = std::vector<uint8_t>;

fl_codec_params params(int w, int h, int bpc, unsigned mask, int cpp, int stride = 0, size_t size = 0) {
  fl_codec_params p{};
  p.width = w;
  p.height = h;
  p.bytes_per_channel = bpc;
  p.channel_mask = mask;
  p.channels_per_pixel = cpp;
  p.row_stride = stride;
  p.size = size;
  return p;
}

// Default layout, 8-bit B, G, R, A pixels.
fl_codec_params rgba8(int w, int h) {
  return params(w, h, 1, 0xF, 4);
}

bytes encode(unsigned id, const bytes &pixels, fl_codec_params p) {
  p.size = fl_codec_raw_size(&p);
  bytes out(p.size);
  const size_t n = fl_codec_encode(id, out.data(), pixels.data(), &p);
  out.resize(n);
  return out;
}

// Decodes into a buffer of exactly the tile's memory size (plus stride), pre-filled with `fill`.
size_t decode(unsigned id, bytes &pixels, const bytes &coded, fl_codec_params p, uint8_t fill = 0xEE) {
  p.size = coded.size();
  const size_t stride = size_t(p.row_stride ? p.row_stride : p.width);
  const size_t mem = p.high_byte_only ? 1 : size_t(p.bytes_per_channel);
  pixels.assign(((size_t(p.height) - 1) * stride + size_t(p.width)) * size_t(p.channels_per_pixel) * mem,
                fill);
  // A copy of exactly the coded size, so that any read past it is caught by the sanitizer.
  std::unique_ptr<uint8_t[]> in(new uint8_t[coded.size() ? coded.size() : 1]);
  if (!coded.empty()) std::memcpy(in.get(), coded.data(), coded.size());
  return fl_codec_decode(id, pixels.data(), in.get(), &p);
}

bytes flat_rgba(int w, int h, uint32_t bgra) {
  bytes px(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < px.size(); i += 4)
    for (int b = 0; b < 4; b++) px[i + size_t(b)] = uint8_t(bgra >> (8 * b));
  return px;
}

TEST(CodecBytes, QrlRunOfThreePixels) {
  // Colour only (mask 0b1110): three pixels B = 1, G = 2, R = 3; alpha is not coded.
  const bytes px = flat_rgba(3, 1, 0x99030201);
  const fl_codec_params p = params(3, 1, 1, 0xE, 4);
  const bytes coded = encode(FL_CODEC_QRL, px, p);
  EXPECT_EQ(coded, (bytes{0x82, 0x01, 0x02, 0x03}));
  bytes back;
  ASSERT_EQ(decode(FL_CODEC_QRL, back, coded, p), 12u);
  EXPECT_EQ(back, flat_rgba(3, 1, 0xEE030201));
}

TEST(CodecBytes, Qr4LiteralOfOnePixel) {
  // One pixel A = 255, B = 1, G = 2, R = 3, then a run of three others: the literal is 0x00 FF 01 02 03.
  bytes px = flat_rgba(4, 1, 0x40302010);
  px[0] = 1, px[1] = 2, px[2] = 3, px[3] = 255;
  const bytes coded = encode(FL_CODEC_QR4, px, rgba8(4, 1));
  EXPECT_EQ(coded, (bytes{0x00, 0xFF, 0x01, 0x02, 0x03, 0x82, 0x40, 0x10, 0x20, 0x30}));

  // Alone in a 1 x 1 tile the same packet is longer than the raw 4 bytes, but still decodes.
  bytes back;
  ASSERT_EQ(decode(FL_CODEC_QR4, back, bytes{0x00, 0xFF, 0x01, 0x02, 0x03}, rgba8(1, 1)), 4u);
  EXPECT_EQ(back, (bytes{1, 2, 3, 255}));
}

TEST(CodecBytes, RleFlatTileIsRunsOf128PerPlane) {
  const bytes px = flat_rgba(64, 64, 0x44332211);  // B, G, R, A = 0x11, 0x22, 0x33, 0x44
  const bytes coded = encode(FL_CODEC_RLE, px, rgba8(64, 64));
  bytes expected;
  for (uint8_t v : {0x44, 0x11, 0x22, 0x33})  // planes A, B, G, R
    for (int i = 0; i < 32; i++) expected.insert(expected.end(), {0xFF, v});
  EXPECT_EQ(coded, expected);
  bytes back;
  ASSERT_EQ(decode(FL_CODEC_RLE, back, coded, rgba8(64, 64)), px.size());
  EXPECT_EQ(back, px);
}

TEST(CodecBytes, SmallRleTileFallsBackToRaw) {
  // 4 planes x 2 bytes would be under 128 bytes: the raw form A, B, G, R per pixel is stored.
  const bytes px = flat_rgba(4, 4, 0x44332211);
  const bytes coded = encode(FL_CODEC_RLE, px, rgba8(4, 4));
  ASSERT_EQ(coded.size(), 64u);
  for (size_t i = 0; i < 64; i += 4)
    EXPECT_EQ(bytes(coded.begin() + long(i), coded.begin() + long(i) + 4), (bytes{0x44, 0x11, 0x22, 0x33}));
}

TEST(CodecBytes, NoneIsBigEndianInCodedOrder) {
  // 16-bit B, G, R, A = 0x0102, 0x0304, 0x0506, 0x0708 held little-endian.
  const bytes px = {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07};
  EXPECT_EQ(encode(FL_CODEC_NONE, px, params(1, 1, 2, 0xF, 4)), (bytes{7, 8, 1, 2, 3, 4, 5, 6}));
  // Packed colour without alpha: coded in memory order.
  EXPECT_EQ(encode(FL_CODEC_NONE, bytes{9, 8, 7}, params(1, 1, 1, 0x7, 3)), (bytes{9, 8, 7}));
  // A depth value is one big-endian 4-byte channel.
  EXPECT_EQ(encode(FL_CODEC_NONE, bytes{0x78, 0x56, 0x34, 0x12}, params(1, 1, 4, 1, 1)),
            (bytes{0x12, 0x34, 0x56, 0x78}));
}

TEST(CodecBytes, RawSizedDataIsAlwaysRaw) {
  // 100 bytes that would be bad packets decode as raw grey bytes for every codec.
  bytes coded(100, 0xFF);
  coded[0] = 7;
  for (unsigned id : {0u, 1u, 2u, 3u}) {
    bytes back;
    ASSERT_EQ(decode(id, back, coded, params(10, 10, 1, 1, 1)), 100u) << id;
    EXPECT_EQ(back, coded) << id;
  }
}

struct bad_case {
  const char *what;
  unsigned id;
  fl_codec_params p;
  bytes coded;
};

TEST(CodecBadData, GivesError23) {
  const bad_case cases[] = {
      {"RLE run past a plane of 100", FL_CODEC_RLE, params(10, 10, 1, 1, 1), {0xFF, 0x00}},
      {"RLE literal past the data", FL_CODEC_RLE, params(10, 10, 1, 1, 1), {0x63, 1, 2, 3}},
      {"RLE run without its byte", FL_CODEC_RLE, params(10, 10, 2, 1, 1), {0xE3, 5, 0xE3}},
      {"RLE bytes after the last plane", FL_CODEC_RLE, params(10, 10, 1, 1, 1), {0xE3, 5, 0xE3, 6, 0}},
      {"RLE second plane missing", FL_CODEC_RLE, params(10, 10, 2, 1, 1), {0xE3, 5}},
      {"RLE empty", FL_CODEC_RLE, params(10, 10, 1, 1, 1), {}},
      {"None short", FL_CODEC_NONE, rgba8(2, 2), bytes(15, 0)},
      {"None long", FL_CODEC_NONE, rgba8(2, 2), bytes(17, 0)},
      {"QRL run past the row", FL_CODEC_QRL, params(3, 2, 1, 0xE, 4), {0x83, 1, 2, 3}},
      {"QRL literal past the data", FL_CODEC_QRL, params(3, 2, 1, 0xE, 4), {0x02, 1, 2, 3, 4}},
      {"QRL alpha rows missing", FL_CODEC_QRL, rgba8(3, 2), {0x82, 1, 2, 3, 0x82, 1, 2, 3}},
      {"QRL bytes after the alpha", FL_CODEC_QRL, params(3, 1, 1, 0xE, 4), {0x82, 1, 2, 3, 9}},
      {"QR4 run past the row", FL_CODEC_QR4, rgba8(2, 2), {0x82, 1, 2, 3, 4}},
      {"QR4 run without its pixel", FL_CODEC_QR4, rgba8(2, 2), {0x81, 1, 2, 3, 4, 0x81, 1, 2}},
      {"QR4 bytes after the last row", FL_CODEC_QR4, rgba8(1, 2), {0x80, 1, 2, 3, 4, 0x80, 1, 2, 3, 4, 0}},
  };
  for (const bad_case &c : cases) {
    fl_set_error(0);
    bytes back;
    EXPECT_EQ(decode(c.id, back, c.coded, c.p), 0u) << c.what;
    EXPECT_EQ(fl_get_error(), FL_BAD_COMPRESSION) << c.what;
  }
}

TEST(CodecBadData, EveryCutOfAGoodTileFails) {
  // Noise with runs, so that every codec codes it and every cut lands somewhere new.
  std::mt19937 rng(7);
  bytes px(24 * 20 * 4);
  for (size_t i = 0; i < px.size(); i++) px[i] = uint8_t(i % 96 < 40 ? 5 : rng() % 4);
  for (unsigned id : {1u, 2u, 3u}) {
    const bytes coded = encode(id, px, rgba8(24, 20));
    ASSERT_LT(coded.size(), px.size()) << id;
    for (size_t n = 0; n < coded.size(); n++) {
      bytes back;
      fl_set_error(0);
      EXPECT_EQ(decode(id, back, bytes(coded.begin(), coded.begin() + long(n)), rgba8(24, 20)), 0u)
          << id << " " << n;
      EXPECT_EQ(fl_get_error(), FL_BAD_COMPRESSION) << id << " " << n;
    }
  }
}

// Round trips: every codec, 8 and 16 bits, every layout, tile shapes from 1 x 1 to 64 x 64, with a row
// stride wider than the tile; channels outside the mask must stay as they were.
struct layout_case {
  unsigned mask;
  int cpp;
};

bytes picture(size_t n, size_t pixel_size, int kind, std::mt19937 &rng) {
  bytes b(n);
  for (size_t i = 0; i < n; i++) {
    switch (kind) {
      case 0:
        b[i] = uint8_t(0x5A + i % pixel_size * 0x10);
        break;  // flat per channel
      case 1:
        b[i] = uint8_t(rng());
        break;  // noise
      default:
        b[i] = uint8_t((i / 37) % 5 == 0 ? rng() % 3 : i / 64);  // runs, pairs and gradients
    }
  }
  return b;
}

TEST(CodecRoundTrip, EveryCodecLayoutAndShape) {
  const layout_case layouts[] = {{0xF, 4}, {0xE, 4}, {0x4, 4}, {0x5, 4}, {0x1, 4},
                                 {0x7, 3}, {0x3, 2}, {0x1, 1}, {0xF, 4}};
  const int shapes[][2] = {{1, 1}, {1, 64}, {64, 1}, {3, 5}, {17, 9}, {64, 64}, {63, 65}, {130, 3}, {36, 6}};
  std::mt19937 rng(1);
  int checked = 0;
  for (unsigned id : {0u, 1u, 2u, 3u})
    for (int bpc : {1, 2})
      for (const layout_case &lc : layouts)
        for (const auto &s : shapes)
          for (int kind = 0; kind < 3; kind++) {
            const int w = s[0], h = s[1], stride = w + (kind == 2 ? 5 : 0);
            const fl_codec_params p = params(w, h, bpc, lc.mask, lc.cpp, stride);
            const size_t mem = ((size_t(h) - 1) * size_t(stride) + size_t(w)) * size_t(lc.cpp) * size_t(bpc);
            const bytes px = picture(mem, size_t(lc.cpp * bpc), kind, rng);
            const bytes coded = encode(id, px, p);
            const std::string where = "id " + std::to_string(id) + " bpc " + std::to_string(bpc) + " mask " +
                                      std::to_string(lc.mask) + " " + std::to_string(w) + "x" +
                                      std::to_string(h) + " kind " + std::to_string(kind);
            ASSERT_GT(coded.size(), 0u) << where;
            ASSERT_LE(coded.size(), fl_codec_raw_size(&p)) << where;
            if (id != 0 && kind == 0 && w * h >= 64 * 64 &&
                fl_codec_raw_size(&p) >= 8192) {  // else under 128 bytes
              EXPECT_LT(coded.size(), fl_codec_raw_size(&p)) << where;
            }
            bytes back;
            ASSERT_EQ(decode(id, back, coded, p), size_t(w) * size_t(h) * size_t(lc.cpp) * size_t(bpc))
                << where;
            const size_t psz = size_t(lc.cpp) * size_t(bpc);
            for (int y = 0; y < h; y++)
              for (int x = 0; x < w; x++)
                for (int c = 0; c < lc.cpp; c++) {
                  const int coded_channel = lc.cpp == 4 ? (c + 1) % 4 : c;
                  const bool in_mask = lc.mask >> coded_channel & 1;
                  for (int k = 0; k < bpc; k++) {
                    const size_t i = (size_t(y) * size_t(stride) + size_t(x)) * psz + size_t(c * bpc + k);
                    ASSERT_EQ(back[i], in_mask ? px[i] : 0xEE)
                        << where << " at " << x << "," << y << " c" << c;
                  }
                }
            checked++;
          }
  EXPECT_EQ(checked, 4 * 2 * 9 * 9 * 3);
}

TEST(CodecRoundTrip, DepthTileAsOneFourByteChannel) {
  // Depth values: one plane per byte, most significant first; the high planes are flat and compress.
  std::mt19937 rng(3);
  bytes px(64 * 64 * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    const uint32_t v = 0x3F800000u + (uint32_t(i / 4) & 0xFF) + (rng() % 2);
    for (int b = 0; b < 4; b++) px[i + size_t(b)] = uint8_t(v >> (8 * b));
  }
  const fl_codec_params p = params(64, 64, 4, 1, 1);
  const bytes coded = encode(FL_CODEC_RLE, px, p);
  ASSERT_LT(coded.size(), px.size());
  EXPECT_EQ(bytes(coded.begin(), coded.begin() + 4), (bytes{0xFF, 0x3F, 0xFF, 0x3F}));  // top byte plane
  bytes back;
  ASSERT_EQ(decode(FL_CODEC_RLE, back, coded, p), px.size());
  EXPECT_EQ(back, px);
}

TEST(CodecHighByte, SameAsFullDecodeKeepingHighBytes) {
  std::mt19937 rng(5);
  for (unsigned id : {0u, 1u, 2u, 3u})
    for (int kind = 0; kind < 3; kind++) {
      const fl_codec_params p = params(40, 30, 2, 0xE, 4);
      const bytes px = picture(40 * 30 * 8, 8, kind, rng);
      const bytes coded = encode(id, px, p);
      bytes full, high;
      ASSERT_EQ(decode(id, full, coded, p), px.size());
      fl_codec_params ph = p;
      ph.high_byte_only = 1;
      ASSERT_EQ(decode(id, high, coded, ph), px.size() / 2) << id << " " << kind;
      for (size_t i = 0; i < high.size(); i++) {
        const bool alpha = i % 4 == 3;  // not in the mask: left as it was
        ASSERT_EQ(high[i], alpha ? 0xEE : full[2 * i + 1]) << id << " " << kind << " " << i;
      }
    }
}

TEST(CodecHighByte, BadLowPlanesStillFail) {
  // The high plane is whole but the low plane is cut: the tile is bad whichever bytes are kept.
  fl_codec_params p = params(10, 10, 2, 1, 1);
  p.high_byte_only = 1;
  bytes back;
  fl_set_error(0);
  EXPECT_EQ(decode(FL_CODEC_RLE, back, bytes{0xE3, 5, 0x63, 1, 2}, p), 0u);
  EXPECT_EQ(fl_get_error(), FL_BAD_COMPRESSION);
  EXPECT_EQ(back, bytes(100, 5));  // the plane already decoded stays
}

TEST(CodecTable, BuiltInsEmptiesAndRegistration) {
  struct {
    unsigned id;
    const char *name;
    bool has_functions;
  } const cases[] = {
      {0, "None", true}, {1, "RLE", true}, {2, "QRL", true},         {3, "QR4", true},         {4, "", false},
      {31, "", false},   {64, "", false},  {65536 + 1, "RLE", true}, {0xFFFFFFFFu, "", false},
  };
  for (const auto &c : cases) {
    char name[FL_CODEC_NAME_SIZE] = "junk";
    fl_codec_encoder enc = fl_codec_none_encode;
    fl_codec_decoder dec = fl_codec_none_decode;
    fl_codec_lookup(c.id, name, &enc, &dec);
    EXPECT_STREQ(name, c.name) << c.id;
    EXPECT_EQ(enc != nullptr, c.has_functions) << c.id;
    EXPECT_EQ(dec != nullptr, c.has_functions) << c.id;
  }

  char given[] = "mine";
  fl_codec_register(32, given, fl_codec_rle_encode, fl_codec_rle_decode);
  fl_codec_register(31, "low", fl_codec_rle_encode, fl_codec_rle_decode);
  fl_codec_register(64, "high", fl_codec_rle_encode, fl_codec_rle_decode);
  given[0] = 'X';
  char name[FL_CODEC_NAME_SIZE];
  fl_codec_encoder enc;
  fl_codec_decoder dec;
  fl_codec_lookup(32, name, &enc, &dec);
  EXPECT_STREQ(name, "mine");
  EXPECT_EQ(enc, fl_codec_rle_encode);
  EXPECT_EQ(dec, fl_codec_rle_decode);
  for (unsigned id : {31u, 64u, 100u}) {
    fl_codec_lookup(id, name, &enc, &dec);
    EXPECT_STREQ(name, "") << id;
    EXPECT_EQ(enc, nullptr) << id;
  }
  fl_codec_register(32, nullptr, nullptr, nullptr);

  fl_set_error(0);
  const bytes px = flat_rgba(2, 2, 0);
  bytes out(16);
  fl_codec_params p = rgba8(2, 2);
  p.size = out.size();
  EXPECT_EQ(fl_codec_encode(40, out.data(), px.data(), &p), 0u);
  EXPECT_EQ(fl_get_error(), FL_UNKNOWN_COMPRESSION);
}

TEST(CodecTable, BadParametersAreRefused) {
  const fl_codec_params cases[] = {
      params(0, 4, 1, 0xF, 4),
      params(4, 0, 1, 0xF, 4),
      params(4, 4, 3, 0xF, 4),
      params(4, 4, 1, 0, 4),
      params(4, 4, 1, 0x10, 4),
      params(4, 4, 1, 0xF, 3),
      params(4, 4, 1, 0x1, 5),
      params(4, 4, 1, 0xF, 4, 3),
      rgba8(4, 4),  // output smaller than the raw size (size left 0)
  };
  bytes out(1024), px(1024);
  for (unsigned id : {0u, 1u, 2u, 3u})
    for (const fl_codec_params &p : cases) {
      fl_set_error(0);
      EXPECT_EQ(fl_codec_encode(id, out.data(), px.data(), &p), 0u) << id;
      EXPECT_EQ(fl_get_error(), FL_BAD_CALL) << id;
    }
}

}  // namespace
