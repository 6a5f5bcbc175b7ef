// The RLE codec: each byte plane of the tile (most significant bytes of all channels first) as run packets.
#include <cstring>

#include "codec_layout.h"
#include "flib/bytes.h"
#include "flib/codec.h"
#include "flib/error.h"

namespace fl_codec {

namespace {

// Below this many coded bytes the raw form is stored instead, as readers of this format expect.
constexpr size_t min_coded_size = 128;

// Byte `k` (0 = least significant) of coded channel j, plane after plane, as stored in memory.
size_t plane_offset(const tile_layout &l, int j, int k) {
  return l.offset[j] + size_t(l.mem_bytes == 1 ? 0 : k);
}

void gather_plane(uint8_t *plane, const uint8_t *pixels, const tile_layout &l, size_t offset) {
  for (size_t y = 0; y < l.height; y++, plane += l.width) {
    const uint8_t *src = pixels + y * l.row_step + offset;
    if (l.pixel_step == 1)
      std::memcpy(plane, src, l.width);
    else
      for (size_t x = 0; x < l.width; x++) plane[x] = src[x * l.pixel_step];
  }
}

// Places the first `count` bytes of a plane into memory at `offset` inside each pixel.
void scatter_plane(uint8_t *pixels, const uint8_t *plane, size_t count, const tile_layout &l, size_t offset) {
  for (size_t y = 0; count > 0; y++, plane += l.width) {
    const size_t n = count < l.width ? count : l.width;
    uint8_t *dst = pixels + y * l.row_step + offset;
    if (l.pixel_step == 1)
      std::memcpy(dst, plane, n);
    else
      for (size_t x = 0; x < n; x++) dst[x * l.pixel_step] = plane[x];
    count -= n;
  }
}

// Four planes A, B, G, R into 8-bit B, G, R, A pixels at once.
void place_rotated_bgra(uint8_t *pixels, const uint8_t *planes, const tile_layout &l) {
  const size_t n = l.width * l.height;
  const uint8_t *a = planes, *b = planes + n, *g = planes + 2 * n, *r = planes + 3 * n;
  for (size_t y = 0; y < l.height; y++) {
    uint8_t *dst = pixels + y * l.row_step;
    const size_t base = y * l.width;
    for (size_t x = 0; x < l.width; x++) {
      const size_t i = base + x;
      uint8_t *d = dst + 4 * x;
      d[0] = b[i], d[1] = g[i], d[2] = r[i], d[3] = a[i];
    }
  }
}

void split_rotated_bgra(uint8_t *planes, const uint8_t *pixels, const tile_layout &l) {
  const size_t n = l.width * l.height;
  uint8_t *a = planes, *b = planes + n, *g = planes + 2 * n, *r = planes + 3 * n;
  for (size_t y = 0; y < l.height; y++) {
    const uint8_t *src = pixels + y * l.row_step;
    const size_t base = y * l.width;
    for (size_t x = 0; x < l.width; x++) {
      const uint32_t m = fl_get_le32(src + 4 * x);
      b[base + x] = uint8_t(m);
      g[base + x] = uint8_t(m >> 8);
      r[base + x] = uint8_t(m >> 16);
      a[base + x] = uint8_t(m >> 24);
    }
  }
}

// 16-bit B, G, R, A pixels: coded A, B, G, R values at memory bytes 6, 0, 2, 4.
bool is_rotated_bgra16(const tile_layout &l) {
  return l.channels == 4 && l.mem_bytes == 2 && l.pixel_step == 8 && l.offset[0] == 6 && l.offset[1] == 0 &&
         l.offset[2] == 2 && l.offset[3] == 4;
}

// Eight planes (high bytes of A, B, G, R, then their low bytes) into 16-bit B, G, R, A pixels at once.
void place_rotated_bgra16(uint8_t *pixels, const uint8_t *planes, const tile_layout &l) {
  const size_t n = l.width * l.height;
  const uint8_t *ah = planes, *bh = planes + n, *gh = planes + 2 * n, *rh = planes + 3 * n;
  const uint8_t *al = planes + 4 * n, *bl = planes + 5 * n, *gl = planes + 6 * n, *rl = planes + 7 * n;
  for (size_t y = 0; y < l.height; y++) {
    uint8_t *dst = pixels + y * l.row_step;
    const size_t base = y * l.width;
    for (size_t x = 0; x < l.width; x++) {
      const size_t i = base + x;
      uint8_t *d = dst + 8 * x;
      d[0] = bl[i], d[1] = bh[i], d[2] = gl[i], d[3] = gh[i];
      d[4] = rl[i], d[5] = rh[i], d[6] = al[i], d[7] = ah[i];
    }
  }
}

void split_rotated_bgra16(uint8_t *planes, const uint8_t *pixels, const tile_layout &l) {
  const size_t n = l.width * l.height;
  uint8_t *p[8];
  for (int i = 0; i < 8; i++) p[i] = planes + size_t(i) * n;
  for (size_t y = 0; y < l.height; y++) {
    const uint8_t *src = pixels + y * l.row_step;
    const size_t base = y * l.width;
    for (size_t x = 0; x < l.width; x++) {
      const uint32_t bg = fl_get_le32(src + 8 * x), ra = fl_get_le32(src + 8 * x + 4);
      const size_t i = base + x;
      p[0][i] = uint8_t(ra >> 24), p[4][i] = uint8_t(ra >> 16);  // A
      p[1][i] = uint8_t(bg >> 8), p[5][i] = uint8_t(bg);         // B
      p[2][i] = uint8_t(bg >> 24), p[6][i] = uint8_t(bg >> 16);  // G
      p[3][i] = uint8_t(ra >> 8), p[7][i] = uint8_t(ra);         // R
    }
  }
}

uint64_t load64(const uint8_t *p) {
  return uint64_t(fl_get_le32(p)) | uint64_t(fl_get_le32(p + 4)) << 32;
}

// First j in [from, end) where b[j], b[j + 1] and b[j + 2] are equal, or `end`; end + 2 <= n.
// Eight positions at a time: a zero byte of (b ^ b shifted by one) | (that shifted again) marks three equal
// bytes.
size_t find_triple(const uint8_t *b, size_t n, size_t from, size_t end) {
  constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7FULL;
  size_t j = from;
  for (; j < end && j + 10 <= n; j += 8) {
    const uint64_t a0 = load64(b + j), a1 = load64(b + j + 1), a2 = load64(b + j + 2);
    const uint64_t t = (a0 ^ a1) | (a1 ^ a2);
    const uint64_t zero = ~(((t & low7) + low7) | t | low7);  // high bit set exactly in the zero bytes
    if (zero) {
      const size_t at = j + size_t(__builtin_ctzll(zero) / 8);
      return at < end ? at : end;
    }
  }
  for (; j < end; j++)
    if (b[j] == b[j + 1] && b[j] == b[j + 2]) return j;
  return end;
}

// Codes one plane; false when the output would reach `limit`. A packet starting with two equal bytes, or
// three equal bytes anywhere, start a run; a pair inside a literal stays in it.
bool encode_plane(const uint8_t *b, size_t n, uint8_t *out, size_t &pos, size_t limit) {
  size_t i = 0;
  while (i < n) {
    const uint8_t v = b[i];
    const size_t max = n - i < 128 ? n - i : 128;
    size_t r = 1;
    while (r < max && b[i + r] == v) r++;
    if (r >= 2) {
      if (pos + 2 >= limit) return false;
      out[pos] = uint8_t(0x80 | (r - 1));
      out[pos + 1] = v;
      pos += 2;
      i += r;
      continue;
    }
    // A literal up to the next three equal bytes, at most 128 bytes.
    const size_t last = n >= 2 ? n - 2 : 0;
    const size_t stop = i + 128 < last ? i + 128 : last;
    size_t end = stop > i + 1 ? find_triple(b, n, i + 1, stop) : stop;
    if (end == stop) end = i + max;
    if (end <= i) end = i + 1;
    const size_t count = end - i;
    if (pos + 1 + count >= limit) return false;
    out[pos] = uint8_t(count - 1);
    std::memcpy(out + pos + 1, b + i, count);
    pos += 1 + count;
    i = end;
  }
  return true;
}

// Reads the packets of one plane of `n` bytes into `dst` (or only checks them when `dst` is null).
// `filled` tells how many bytes were produced; false at the first packet that does not fit.
bool decode_plane(const uint8_t *in, size_t size, size_t &pos, uint8_t *dst, size_t n, size_t &filled) {
  size_t o = 0;
  bool ok = true;
  while (o < n) {
    if (pos >= size) {
      ok = false;
      break;
    }
    const uint8_t h = in[pos];
    const size_t count = size_t(h & 0x7F) + 1;
    if (count > n - o) {
      ok = false;
      break;
    }
    if (h & 0x80) {
      if (size - pos < 2) {
        ok = false;
        break;
      }
      if (dst) {
        if (count == 1)
          dst[o] = in[pos + 1];
        else
          std::memset(dst + o, in[pos + 1], count);
      }
      pos += 2;
    } else {
      if (size - pos - 1 < count) {
        ok = false;
        break;
      }
      if (dst) {
        if (count == 1)
          dst[o] = in[pos + 1];
        else
          std::memcpy(dst + o, in + pos + 1, count);
      }
      pos += 1 + count;
    }
    o += count;
  }
  filled = o;
  return ok;
}

size_t rle_encode(uint8_t *out, const uint8_t *pixels, const tile_layout &l) {
  const size_t n = l.width * l.height;
  // The common layouts split all planes in one pass; others gather one plane at a time.
  const bool fast8 = is_rotated_bgra(l), fast16 = is_rotated_bgra16(l);
  auto planes = scratch(fast8 ? 4 * n : fast16 ? 8 * n : n);
  if (!planes) {
    fl_set_error(FL_NO_MEMORY);
    return 0;
  }
  if (fast8) split_rotated_bgra(planes.get(), pixels, l);
  if (fast16) split_rotated_bgra16(planes.get(), pixels, l);
  size_t pos = 0;
  for (int k = l.bpc - 1; k >= 0; k--)
    for (int j = 0; j < l.channels; j++) {
      const uint8_t *plane = planes.get();
      if (fast8 || fast16)
        plane += size_t((l.bpc - 1 - k) * l.channels + j) * n;
      else
        gather_plane(planes.get(), pixels, l, plane_offset(l, j, k));
      if (!encode_plane(plane, n, out, pos, l.raw_size)) return raw_encode(out, pixels, l);
    }
  if (pos < min_coded_size) return raw_encode(out, pixels, l);
  return pos;
}

size_t rle_decode(uint8_t *pixels, const uint8_t *coded, size_t size, const tile_layout &l) {
  if (size == l.raw_size) return raw_decode(pixels, coded, size, l);
  const size_t n = l.width * l.height;
  // Two coded bytes give at most 128: data that cannot fill the tile is refused before any memory is taken.
  if (size < l.raw_size / 64) return fail_data();
  // Planes kept in memory: all of them, or only the first group (most significant bytes).
  const int kept = l.mem_bytes == 1 ? l.channels : l.channels * l.bpc;
  auto planes = scratch(size_t(kept) * n);
  if (!planes) {
    fl_set_error(FL_NO_MEMORY);
    return 0;
  }
  size_t pos = 0, filled = 0;
  int done = 0;
  bool ok = true;
  for (; done < kept; done++)
    if (!decode_plane(coded, size, pos, planes.get() + size_t(done) * n, n, filled)) {
      ok = false;
      break;
    }
  // The remaining planes are checked all the same, so that a tile is good or bad whatever is kept of it.
  for (int p = kept; ok && p < l.channels * l.bpc; p++)
    ok = decode_plane(coded, size, pos, nullptr, n, filled);

  if (ok && is_rotated_bgra(l)) {
    place_rotated_bgra(pixels, planes.get(), l);
  } else if (ok && is_rotated_bgra16(l)) {
    place_rotated_bgra16(pixels, planes.get(), l);
  } else {
    for (int p = 0; p < kept && p <= done; p++) {
      const int k = l.bpc - 1 - p / l.channels, j = p % l.channels;
      const size_t count = p < done ? n : (ok ? 0 : filled);
      scatter_plane(pixels, planes.get() + size_t(p) * n, count, l, plane_offset(l, j, k));
    }
  }
  if (!ok || pos != size) return fail_data();
  return l.memory_size;
}

}  // namespace

}  // namespace fl_codec

size_t fl_codec_rle_encode(uint8_t *out, const uint8_t *pixels, const fl_codec_params *params) {
  fl_codec::tile_layout l;
  if (!fl_codec::encode_call(params, out, pixels, &l)) return fl_codec::fail_call();
  return fl_codec::rle_encode(out, pixels, l);
}

size_t fl_codec_rle_decode(uint8_t *pixels, const uint8_t *coded, const fl_codec_params *params) {
  fl_codec::tile_layout l;
  if (!fl_codec::decode_call(params, pixels, coded, &l)) return fl_codec::fail_call();
  return fl_codec::rle_decode(pixels, coded, params->size, l);
}
