// Shared inside the tile codecs: the checked memory layout of a tile and the per-row packet coder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "flib/codec.h"

namespace fl_codec {

// The layout of one call, worked out once from fl_codec_params and checked.
struct tile_layout {
  size_t width = 0, height = 0;
  int bpc = 1;             // coded bytes per value
  int mem_bytes = 1;       // bytes per channel in memory (1 when only high bytes are stored)
  size_t pixel_step = 0;   // bytes from one pixel to the next in memory
  size_t row_step = 0;     // bytes from one row to the next in memory
  int channels = 0;        // coded channels (bits in the mask)
  size_t offset[4] = {};   // memory byte offset of coded channel j (j-th mask bit) inside a pixel
  size_t raw_size = 0;     // width * height * channels * bpc
  size_t memory_size = 0;  // width * height * pixel_step
};

// False for parameters no call may use (no error set). `decoding` applies the high-byte-only setting.
bool make_layout(const fl_codec_params *p, bool decoding, tile_layout *l);

// The checks at every codec's entry points: a usable layout and buffers that can hold the tile.
inline bool encode_call(const fl_codec_params *p, const uint8_t *out, const uint8_t *pixels, tile_layout *l) {
  return make_layout(p, false, l) && out && pixels && p->size >= l->raw_size;
}
inline bool decode_call(const fl_codec_params *p, const uint8_t *pixels, const uint8_t *coded, tile_layout *l) {
  return make_layout(p, true, l) && pixels && (coded || !p->size);
}

// Set error 42 (or 23) and give the 0 that failing codecs return.
size_t fail_call();
size_t fail_data();

// The raw form, used by every codec as its fallback.
size_t raw_encode(uint8_t *out, const uint8_t *pixels, const tile_layout &l);
size_t raw_decode(uint8_t *pixels, const uint8_t *coded, size_t size, const tile_layout &l);

// Memory layout of 8-bit coded, 8-bit stored 4-channel pixels in rotated order: coded A, B, G, R are memory bytes 3, 0, 1, 2.
inline bool is_rotated_bgra(const tile_layout &l) {
  return l.bpc == 1 && l.channels == 4 && l.mem_bytes == 1 && l.pixel_step == 4 && l.offset[0] == 3 && l.offset[1] == 0 &&
         l.offset[2] == 1 && l.offset[3] == 2;
}

// Scratch memory without zero filling; null when memory runs out.
inline std::unique_ptr<uint8_t[]> scratch(size_t n) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n ? n : 1]);
}

// Codes one row of `n` items (keys of N bytes, byte 0 written first) as packets that end with the row:
// runs of at least 2 equal items (at most 128 per packet), literals of at most 128 items that end before the
// first pair of equal neighbours. Returns false, with nothing beyond `limit` written, when the output would
// reach `limit` bytes.
template <int N>
inline bool encode_row_packets(const uint32_t *keys, size_t n, uint8_t *out, size_t &pos, size_t limit) {
  auto put_key = [&](uint8_t *d, uint32_t k) {
    for (int b = 0; b < N; b++) d[b] = uint8_t(k >> (8 * b));
  };
  auto flush_literal = [&](size_t from, size_t count) {
    if (count == 0) return true;
    if (pos + 1 + count * N >= limit) return false;
    out[pos++] = uint8_t(count - 1);
    for (size_t i = 0; i < count; i++, pos += N) put_key(out + pos, keys[from + i]);
    return true;
  };
  size_t i = 0, lit_start = 0;
  while (i < n) {
    if (i + 1 < n && keys[i + 1] == keys[i]) {
      if (!flush_literal(lit_start, i - lit_start)) return false;
      const uint32_t k = keys[i];
      size_t r = 2;
      const size_t max = n - i < 128 ? n - i : 128;
      while (r < max && keys[i + r] == k) r++;
      if (pos + 1 + N >= limit) return false;
      out[pos] = uint8_t(0x80 | (r - 1));
      put_key(out + pos + 1, k);
      pos += 1 + N;
      i += r;
      lit_start = i;
    } else {
      i++;
      if (i - lit_start == 128) {
        if (!flush_literal(lit_start, 128)) return false;
        lit_start = i;
      }
    }
  }
  return flush_literal(lit_start, i - lit_start);
}

}  // namespace fl_codec
