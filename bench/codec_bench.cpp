// Benchmark: every tile codec coding a 3840 x 2160 RGBA picture in 64 x 64 tiles, next to memcpy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "flib/codec.h"

namespace {

// Measures how fast each codec id codes and decodes a generated picture, and how far it shrinks
// it, with a plain copy of the same bytes as yardstick. picture() makes each test picture once and
// keeps it; the encoders cut it into tiles row by row from the top left, and bm_decode walks the
// same order to find each coded tile. Registration happens during static initialisation, before
// main runs.
constexpr int width = 3840, height = 2160, tile = 64;

enum content { photo, flat };

// Photo-like: smooth gradients plus a little noise. Flat: large areas of one colour.
const std::vector<uint8_t> &picture(content what, int bpc) {
  // An empty entry means not made yet. bpc, 1 or 2, is the index itself, and returned references
  // stay valid because the array is static.
  static std::vector<uint8_t> cache[2][3];
  std::vector<uint8_t> &px = cache[what][bpc];
  if (!px.empty()) return px;
  px.resize(size_t(width) * height * 4 * size_t(bpc));
  std::mt19937 rng(11);
  const uint32_t colours[4] = {0xFF2040A0, 0xFFF0F0F0, 0xFF101010, 0x80406080};
  size_t i = 0;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      for (int c = 0; c < 4; c++) {
        unsigned v;
        if (what == photo) {
          // The largest sum is 13676, for c = 2 in the last corner; times 65535 it still fits 32
          // bits, and the base comes to 41037.
          const unsigned base =
              c == 3 ? 255 * 256 : unsigned((x * (c + 1) + y * (3 - c)) * 65535u / (width * 4 + height * 3));
          v = c == 3 ? base : (base + rng() % 1024) & 0xFFFF;
        } else {
          // Blocks are 640 x 540, and 540 is no multiple of 64, so some tiles hold two colours.
          // Multiplying by 257 repeats the byte, 0xA0 becoming 0xA0A0, so the 8-bit picture gets
          // back exactly 0xA0.
          v = ((colours[(x / 640 + y / 540) % 4] >> (8 * c)) & 0xFF) * 257u;
        }
        if (bpc == 1) {
          px[i++] = uint8_t(v >> 8);
        } else {
          px[i++] = uint8_t(v);
          px[i++] = uint8_t(v >> 8);
        }
      }
  return px;
}

// Leaves size at zero: callers set it to the room available before encoding and to the coded
// length before decoding.
fl_codec_params tile_params(int x, int y, int bpc) {
  fl_codec_params p{};
  p.width = x + tile <= width ? tile : width - x;
  // The height does not divide evenly: the tile row at y = 2112 is only 48 high.
  p.height = y + tile <= height ? tile : height - y;
  p.bytes_per_channel = bpc;
  p.channel_mask = 0xF;
  p.channels_per_pixel = 4;
  // The stride is the whole picture's, in pixels, because tiles are coded in place.
  p.row_stride = width;
  return p;
}

struct coded_picture {
  std::vector<std::vector<uint8_t>> tiles;
};

coded_picture encode_all(unsigned id, const std::vector<uint8_t> &px, int bpc) {
  coded_picture out;
  std::vector<uint8_t> buf(size_t(tile) * tile * 4 * size_t(bpc));
  for (int y = 0; y < height; y += tile)
    for (int x = 0; x < width; x += tile) {
      fl_codec_params p = tile_params(x, y, bpc);
      p.size = buf.size();
      const size_t n =
          fl_codec_encode(id, buf.data(), px.data() + (size_t(y) * width + size_t(x)) * 4 * size_t(bpc), &p);
      out.tiles.emplace_back(buf.begin(), buf.begin() + long(n));
    }
  return out;
}

// Codes every tile one after the other into `out` (room for the raw picture), as an image file holds them.
size_t encode_into(std::vector<uint8_t> &out, unsigned id, const std::vector<uint8_t> &px, int bpc) {
  size_t pos = 0;
  for (int y = 0; y < height; y += tile)
    for (int x = 0; x < width; x += tile) {
      fl_codec_params p = tile_params(x, y, bpc);
      p.size = out.size() - pos;
      pos += fl_codec_encode(id, out.data() + pos,
                             px.data() + (size_t(y) * width + size_t(x)) * 4 * size_t(bpc), &p);
    }
  return pos;
}

void bm_encode(benchmark::State &state, unsigned id, content what, int bpc) {
  const std::vector<uint8_t> &px = picture(what, bpc);
  std::vector<uint8_t> out(px.size());
  size_t coded = 0;
  for (auto _ : state) {
    coded = encode_into(out, id, px, bpc);
    benchmark::ClobberMemory();
  }
  // Counts raw bytes, not coded ones, so that the rate compares directly with memcpy.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
  state.counters["ratio"] = double(coded) / double(px.size());
}

void bm_decode(benchmark::State &state, unsigned id, content what, int bpc) {
  const std::vector<uint8_t> &px = picture(what, bpc);
  const coded_picture coded = encode_all(id, px, bpc);
  std::vector<uint8_t> out(px.size());
  for (auto _ : state) {
    // Must advance in the order encode_all stored the tiles, 60 to a row: the tile at x = 64, y =
    // 64 is number 61.
    size_t t = 0;
    for (int y = 0; y < height; y += tile)
      for (int x = 0; x < width; x += tile, t++) {
        fl_codec_params p = tile_params(x, y, bpc);
        p.size = coded.tiles[t].size();
        if (!fl_codec_decode(id, out.data() + (size_t(y) * width + size_t(x)) * 4 * size_t(bpc),
                             coded.tiles[t].data(), &p))
          state.SkipWithError("decode failed");
      }
    benchmark::ClobberMemory();
  }
  // Compared after the timed loop; a single differing byte fails the run.
  if (out != px) state.SkipWithError("decoded picture differs");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
}

void bm_memcpy(benchmark::State &state, int bpc) {
  const std::vector<uint8_t> &px = picture(photo, bpc);
  std::vector<uint8_t> out(px.size());
  for (auto _ : state) {
    std::memcpy(out.data(), px.data(), px.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(px.size()));
}

void register_all() {
  // Indexed by codec id, and contents by the enum's value, so the order of both lists matters.
  const char *names[] = {"None", "RLE", "QRL", "QR4"};
  const char *contents[] = {"photo", "flat"};
  for (int bpc : {1, 2}) {
    const std::string bits = bpc == 1 ? "8bit" : "16bit";
    benchmark::RegisterBenchmark(("memcpy/" + bits).c_str(), bm_memcpy, bpc)->Unit(benchmark::kMillisecond);
    for (unsigned id = 0; id < 4; id++)
      for (content what : {photo, flat}) {
        const std::string tail = std::string(names[id]) + "/" + contents[what] + "/" + bits;
        benchmark::RegisterBenchmark(("encode/" + tail).c_str(), bm_encode, id, what, bpc)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("decode/" + tail).c_str(), bm_decode, id, what, bpc)
            ->Unit(benchmark::kMillisecond);
      }
  }
}

const int registered = (register_all(), 0);

}  // namespace
