// Half pictures in scanline chunks without compression or with ZIP (one or sixteen lines), decoded here
// straight into interleaved R, G, B, A halves: libdeflate in place of the library's zlib, and no conversion.
#include "exr_scanlines.h"

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "flib/bytes.h"

namespace fl_exr {

namespace {

constexpr int compression_none = 0, compression_zips = 2, compression_zip = 3;
constexpr uint16_t half_one = 0x3C00;

int sample_bytes(int type) {
  return type == 1 ? 2 : 4;
}

}  // namespace

bool half_scanlines::suits(const part_header &p, int parts, const int role_index[4]) {
  if (parts != 1 || p.deep || p.tiled) return false;
  if (p.compression != compression_none && p.compression != compression_zips &&
      p.compression != compression_zip)
    return false;
  for (const channel_header &c : p.channels)
    if (c.x_sampling != 1 || c.y_sampling != 1) return false;
  for (int k = 0; k < 4; k++)
    if (role_index[k] >= 0 && p.channels[size_t(role_index[k])].type != 1) return false;
  return true;
}

half_scanlines::half_scanlines(std::span<const uint8_t> file, size_t offsets_at, const part_header &p,
                               const int role_index[4])
    : file_(file), offsets_at_(offsets_at), part_(p), inflater_(libdeflate_alloc_decompressor()) {
  if (!inflater_) throw std::bad_alloc();
  const size_t w = size_t(p.data.width());
  size_t at = 0;
  std::vector<size_t> starts;
  for (const channel_header &c : p.channels) {
    starts.push_back(at);
    at += w * size_t(sample_bytes(c.type));
  }
  line_bytes_ = at;
  for (int k = 0; k < 4; k++) start_[k] = role_index[k] >= 0 ? long(starts[size_t(role_index[k])]) : -1;
}

half_scanlines::~half_scanlines() {
  libdeflate_free_decompressor(static_cast<libdeflate_decompressor *>(inflater_));
}

namespace {

// The writer stored each byte as its difference to the one before plus 128: a running sum undoes it, sixteen
// bytes at a time where the processor has SSE2 (every x86-64 does).
void undo_differences(uint8_t *t, size_t n) {
  if (n < 2) return;
  size_t i = 1;
#if defined(__SSE2__)
  const __m128i bias = _mm_set1_epi8(char(0x80));
  __m128i carry = _mm_set1_epi8(char(t[0]));
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t + i)), bias);
    v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi8(v, carry);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(t + i), v);
    // The last byte in every lane, in registers (SSE2 has no byte shuffle).
    __m128i c = _mm_unpackhi_epi8(v, v);
    c = _mm_shufflehi_epi16(c, 0xFF);
    carry = _mm_unpackhi_epi64(c, c);
  }
#endif
  for (; i < n; i++) t[i] = uint8_t(t[i - 1] + t[i] - 128);
}

// Half samples of a line: sample j is lo[j * step] | hi[j * step] << 8.
struct samples {
  const uint8_t *lo, *hi;
  size_t step;
};

template <size_t step>
void interleave_line(const samples &s, const long start[4], size_t first, size_t w, uint16_t *o) {
  const uint8_t *lo[4], *hi[4];
  uint16_t fill[4] = {0, 0, 0, half_one};
  bool all = true;
  for (int k = 0; k < 4; k++) {
    all = all && start[k] >= 0;
    const size_t j = first + (start[k] >= 0 ? size_t(start[k]) / 2 : 0);
    lo[k] = s.lo + j * step;
    hi[k] = s.hi + j * step;
  }
  if (all) {
    for (size_t x = 0; x < w; x++)
      for (int k = 0; k < 4; k++) o[x * 4 + size_t(k)] = uint16_t(lo[k][x * step] | hi[k][x * step] << 8);
    return;
  }
  for (size_t x = 0; x < w; x++)
    for (int k = 0; k < 4; k++)
      o[x * 4 + size_t(k)] = start[k] < 0 ? fill[k] : uint16_t(lo[k][x * step] | hi[k][x * step] << 8);
}

}  // namespace

// One chunk's samples. The writer laid each line out channel after channel; ZIP then split the bytes into
// the even ones followed by the odd ones, so a 16-bit sample's low byte lies in the first half and its high
// byte in the second, and the samples are read from there without putting the bytes back in order.
half_scanlines::chunk_samples half_scanlines::unpack(int chunk, int lines) {
  const size_t table = offsets_at_ + size_t(chunk) * 8;
  if (table + 8 > file_.size()) throw bad_file("OpenEXR: file truncated in the chunk offsets");
  const uint64_t at =
      uint64_t(fl_get_le32(file_.data() + table)) | uint64_t(fl_get_le32(file_.data() + table + 4)) << 32;
  if (at > file_.size() || file_.size() - at < 8)
    throw bad_file("OpenEXR: a chunk lies past the end of the file");
  const int32_t y = int32_t(fl_get_le32(file_.data() + at));
  const int32_t packed = int32_t(fl_get_le32(file_.data() + at + 4));
  if (int64_t(y) != int64_t(part_.data.y0) + int64_t(chunk) * part_.chunk_lines)
    throw bad_file("OpenEXR: a chunk of the wrong lines (" + std::to_string(y) + ")");
  if (packed < 0 || uint64_t(packed) > file_.size() - at - 8)
    throw bad_file("OpenEXR: a chunk lies past the end of the file");
  const uint8_t *in = file_.data() + at + 8;
  const size_t want = line_bytes_ * size_t(lines);
  if (size_t(packed) == want)
    return {in, in + 1, 2};  // stored as it is: compression would have made it larger
  if (part_.compression == compression_none)
    throw bad_file("OpenEXR: an uncompressed chunk of the wrong size");
  if (packed_size_ < want) packed_.reset(new uint8_t[want]), packed_size_ = want;
  size_t got = 0;
  if (libdeflate_zlib_decompress(static_cast<libdeflate_decompressor *>(inflater_), in, size_t(packed),
                                 packed_.get(), want, &got) != LIBDEFLATE_SUCCESS ||
      got != want)
    throw bad_file("OpenEXR: a ZIP chunk that does not decompress to its lines");
  undo_differences(packed_.get(), want);
  return {packed_.get(), packed_.get() + (want + 1) / 2, 1};
}

void half_scanlines::decode(int top, int bottom, uint16_t *out) {
  const size_t w = size_t(part_.data.width());
  const int lines_per = part_.chunk_lines;
  for (int y = top; y <= bottom;) {
    const int chunk = int((int64_t(y) - part_.data.y0) / lines_per);
    const int64_t chunk_top = int64_t(part_.data.y0) + int64_t(chunk) * lines_per;
    const int lines = int(std::min<int64_t>(lines_per, int64_t(part_.data.y1) - chunk_top + 1));
    const chunk_samples s = unpack(chunk, lines);
    for (int l = int(y - chunk_top); l < lines && y <= bottom; l++, y++) {
      uint16_t *o = out + size_t(y - top) * w * 4;
      const size_t first = size_t(l) * line_bytes_ / 2;
      if (s.step == 1)
        interleave_line<1>({s.lo, s.hi, 1}, start_, first, w, o);
      else
        interleave_line<2>({s.lo, s.hi, 2}, start_, first, w, o);
    }
  }
}

}  // namespace fl_exr
