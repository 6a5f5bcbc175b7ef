// Half pictures in scanline chunks without compression or with ZIP (one or sixteen lines), decoded here
// straight into interleaved R, G, B, A halves: libdeflate in place of the library's zlib, and no conversion.
#include "exr_scanlines.h"

#include <libdeflate.h>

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
  if (p.compression != compression_none && p.compression != compression_zips && p.compression != compression_zip)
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

// One chunk's bytes as the writer laid them out: each line, and in it each channel's samples in turn.
const uint8_t *half_scanlines::unpack(int chunk, int lines) {
  const size_t table = offsets_at_ + size_t(chunk) * 8;
  if (table + 8 > file_.size()) throw bad_file("OpenEXR: file truncated in the chunk offsets");
  const uint64_t at = uint64_t(fl_get_le32(file_.data() + table)) | uint64_t(fl_get_le32(file_.data() + table + 4)) << 32;
  if (at > file_.size() || file_.size() - at < 8) throw bad_file("OpenEXR: a chunk lies past the end of the file");
  const int32_t y = int32_t(fl_get_le32(file_.data() + at));
  const int32_t packed = int32_t(fl_get_le32(file_.data() + at + 4));
  if (int64_t(y) != int64_t(part_.data.y0) + int64_t(chunk) * part_.chunk_lines)
    throw bad_file("OpenEXR: a chunk of the wrong lines (" + std::to_string(y) + ")");
  if (packed < 0 || uint64_t(packed) > file_.size() - at - 8)
    throw bad_file("OpenEXR: a chunk lies past the end of the file");
  const uint8_t *in = file_.data() + at + 8;
  const size_t want = line_bytes_ * size_t(lines);
  if (size_t(packed) == want) return in;  // stored as it is: compression would have made it larger
  if (part_.compression == compression_none)
    throw bad_file("OpenEXR: an uncompressed chunk of the wrong size");
  packed_.resize(want);
  size_t got = 0;
  if (libdeflate_zlib_decompress(static_cast<libdeflate_decompressor *>(inflater_), in, size_t(packed),
                                 packed_.data(), want, &got) != LIBDEFLATE_SUCCESS ||
      got != want)
    throw bad_file("OpenEXR: a ZIP chunk that does not decompress to its lines");
  // The writer stored differences of the bytes, then split them into even and odd halves.
  uint8_t *t = packed_.data();
  for (size_t i = 1; i < want; i++) t[i] = uint8_t(t[i - 1] + t[i] - 128);
  unpacked_.resize(want);
  const size_t half = (want + 1) / 2;
  const uint8_t *even = t, *odd = t + half;
  uint8_t *out = unpacked_.data();
  for (size_t i = 0; i + 1 < want; i += 2) {
    out[i] = *even++;
    out[i + 1] = *odd++;
  }
  if (want % 2) out[want - 1] = *even;
  return unpacked_.data();
}

void half_scanlines::decode(int top, int bottom, uint16_t *out) {
  const size_t w = size_t(part_.data.width());
  const int lines_per = part_.chunk_lines;
  for (int y = top; y <= bottom;) {
    const int chunk = int((int64_t(y) - part_.data.y0) / lines_per);
    const int64_t chunk_top = int64_t(part_.data.y0) + int64_t(chunk) * lines_per;
    const int lines = int(std::min<int64_t>(lines_per, int64_t(part_.data.y1) - chunk_top + 1));
    const uint8_t *bytes = unpack(chunk, lines);
    for (int l = int(y - chunk_top); l < lines && y <= bottom; l++, y++) {
      const uint8_t *line = bytes + size_t(l) * line_bytes_;
      uint16_t *o = out + size_t(y - top) * w * 4;
      for (int k = 0; k < 4; k++) {
        if (start_[k] < 0) {
          const uint16_t fill = k == 3 ? half_one : 0;
          for (size_t x = 0; x < w; x++) o[x * 4 + size_t(k)] = fill;
          continue;
        }
        const uint8_t *s = line + start_[k];
        for (size_t x = 0; x < w; x++) o[x * 4 + size_t(k)] = fl_get_le16(s + 2 * x);
      }
    }
  }
}

}  // namespace fl_exr
