// Fuzz target: tile decoders over arbitrary coded bytes, and encode-decode round trips of arbitrary pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "flib/codec.h"

namespace {

struct layout {
  int bpc;
  unsigned mask;
  int cpp;
};

// Every layout the image layer uses, plus depth tiles.
constexpr layout layouts[] = {
    {1, 0xF, 4}, {1, 0xE, 4}, {1, 0x4, 4}, {1, 0x5, 4}, {1, 0x1, 4}, {1, 0x7, 3}, {1, 0x3, 2}, {1, 0x1, 1},
    {2, 0xF, 4}, {2, 0xE, 4}, {2, 0x4, 4}, {2, 0x7, 3}, {2, 0x3, 2}, {2, 0x1, 1}, {4, 0x1, 1}, {2, 0x5, 4},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5) return 0;
  // Five bytes of settings, then the coded bytes (or the pixels for a round trip).
  const unsigned id = data[0] & 3;
  const bool round_trip = data[0] & 4;
  const bool high = data[0] & 8;
  const layout &lay = layouts[data[1] & 15];
  fl_codec_params p{};
  p.width = 1 + data[2] % 80;
  p.height = 1 + data[3] % 80;
  p.row_stride = p.width + (data[4] & 7);
  p.bytes_per_channel = lay.bpc;
  p.channel_mask = lay.mask;
  p.channels_per_pixel = lay.cpp;
  data += 5;
  size -= 5;

  const size_t pixels_in_memory = size_t(p.height - 1) * size_t(p.row_stride) + size_t(p.width);
  if (!round_trip) {
    p.high_byte_only = high;
    p.size = size;
    const size_t mem = pixels_in_memory * size_t(lay.cpp) * (high ? 1 : size_t(lay.bpc));
    // Exactly sized copies, so that a read or write past either buffer is caught.
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(in.get(), data, size);
    std::unique_ptr<uint8_t[]> out(new uint8_t[mem]);
    fl_codec_decode(id, out.get(), in.get(), &p);
    return 0;
  }

  const size_t mem = pixels_in_memory * size_t(lay.cpp) * size_t(lay.bpc);
  std::vector<uint8_t> pixels(mem);
  for (size_t i = 0; i < mem && size; i++) pixels[i] = data[i % size];
  p.size = fl_codec_raw_size(&p);
  std::unique_ptr<uint8_t[]> coded(new uint8_t[p.size]);
  const size_t n = fl_codec_encode(id, coded.get(), pixels.data(), &p);
  if (n == 0 || n > p.size) abort();
  p.size = n;
  std::vector<uint8_t> back(mem);
  if (fl_codec_decode(id, back.data(), coded.get(), &p) !=
      size_t(p.width) * size_t(p.height) * size_t(lay.cpp) * size_t(lay.bpc))
    abort();
  // Compare the coded channels only.
  const size_t step = size_t(lay.cpp) * size_t(lay.bpc);
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      for (int c = 0; c < lay.cpp; c++) {
        const int coded_channel = lay.cpp == 4 ? (c + 1) % 4 : c;
        if (!(lay.mask >> coded_channel & 1)) continue;
        const size_t at = (size_t(y) * size_t(p.row_stride) + size_t(x)) * step + size_t(c) * size_t(lay.bpc);
        if (std::memcmp(&pixels[at], &back[at], size_t(lay.bpc)) != 0) abort();
      }
  return 0;
}
