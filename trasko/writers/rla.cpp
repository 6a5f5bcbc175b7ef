// The Quellmark RLA writer: a 740-byte header, a row offset table, then run-length channels per row.
#include <algorithm>
#include <vector>

#include "flib/error.h"
#include "writers/rla.h"
#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

// Codes every row as one length-prefixed block per channel and records where each row starts.
// write_rla reserves the header and a zeroed table, then for each row notes the position, lets
// rla_encode_channel split the samples into byte planes for rla_encode_plane, and gathers the
// blocks in space reserved from the stream. The table is rewritten after the last row, and until
// that succeeds the file stays marked for removal.
constexpr int header_size = 740;
// The most a signed code byte can express: -1 to -128 for literals, 0 to 127 for repeats of 1 to
// 128.
constexpr size_t max_packet = 128;
// The channel block's byte count is a 16-bit field.
constexpr size_t max_block = 0xFFFF;

std::vector<uint8_t> header(const std::string &output_name, const input_shape &in, int bits) {
  std::vector<uint8_t> h(header_size, 0);
  const uint16_t right = uint16_t(in.width - 1), top = uint16_t(in.height - 1);
  // Both windows hold the last pixel's index, not the size: 720 x 486 gives 719 and 485, with the
  // other corner left at 0.
  for (int window : {0, 8}) {
    fl_put_be16(&h[window + 2], right);
    fl_put_be16(&h[window + 6], top);
  }
  fl_put_be16(&h[16], 1);
  fl_put_be16(&h[20], 3);
  fl_put_be16(&h[22], in.alpha() ? 1 : 0);
  fl_put_be16(&h[26], 0xFFFE);
  put_text(&h[28], 16, " 1.0");
  put_text(&h[44], 24, " 0.6700  0.6700  0.3300");
  put_text(&h[68], 24, " 0.2100  0.2100  0.7100");
  put_text(&h[92], 24, " 0.1400  0.1400  0.0800");
  put_text(&h[116], 24, " 0.3100  0.3100  0.3160");
  put_text(&h[144], 128, fl_base_name(output_name.c_str()));
  put_text(&h[464], 32, "unknown");
  put_text(&h[496], 32, "unknown");
  put_text(&h[548], 24, " 1.333");
  put_text(&h[580], 32, "rgb");
  fl_put_be16(&h[658], uint16_t(bits));
  fl_put_be16(&h[662], uint16_t(bits));
  fl_put_be16(&h[666], 32);
  return h;
}

}  // namespace

void rla_encode_plane(std::span<const uint8_t> v, std::vector<uint8_t> &out) {
  const size_t n = v.size();
  size_t pos = 0;
  while (pos < n) {
    size_t at = pos;
    while (at + 2 < n && !(v[at] == v[at + 1] && v[at + 1] == v[at + 2])) ++at;
    // No triple was found before the end, so the whole tail joins the literal: 1 2 3 becomes FD 01
    // 02 03.
    if (at + 2 >= n) at = n;
    while (pos < at) {
      const size_t k = std::min(at - pos, max_packet);
      out.push_back(uint8_t(-int(k)));
      out.insert(out.end(), v.begin() + pos, v.begin() + pos + k);
      pos += k;
    }
    // The literal used up the row; reading v[pos] below would run past its end.
    if (pos == n) break;
    size_t end = pos + 1;
    while (end < n && v[end] == v[pos]) ++end;
    for (size_t left = end - pos; left > 0;) {
      const size_t k = std::min(left, max_packet);
      // Four 7s are written as 03 07.
      out.push_back(uint8_t(k - 1));
      out.push_back(v[pos]);
      left -= k;
    }
    pos = end;
  }
}

bool rla_encode_channel(const uint8_t *row, int width, int component, int bytes, std::vector<uint8_t> &block) {
  // Holds the place of the byte count, which is known only after all planes are coded.
  block.assign(2, 0);
  std::vector<uint8_t> plane(size_t(width > 0 ? width : 0));
  // Every number of the format is big-endian: the plane of the high bytes comes first.
  for (int b = bytes - 1; b >= 0; --b) {
    for (int x = 0; x < width; ++x)
      plane[size_t(x)] = bytes == 2 ? row[8 * x + 2 * component + b] : row[4 * x + component];
    rla_encode_plane(plane, block);
  }
  // One count covers all planes but not itself: ten equal one-byte samples give 00 02 09 and the
  // value.
  const size_t length = block.size() - 2;
  fl_put_be16(block.data(), uint16_t(length));
  return length <= max_block;
}

void write_rla(const conversion &c) {
  input_shape in;
  if (!read_shape(c.input, in)) return report(c, c.input_name);
  if (in.depth == 2) fl_image_set_depth(c.input, 2);
  const int bits = in.depth * 8;

  output_stream out(c.output_name, "w+");
  if (!out) return report(c, c.output_name);
  // An unfinished file is removed when the stream closes.
  fl_remove_on_close(out.get(), 1);
  verbose_line(c, "Quellmark rla format %dx%d\n", in.width, in.height);
  std::vector<uint8_t> offsets(size_t(in.height) * 4, 0);
  int written = 0;
  if (out.write(header(c.output_name, in, bits)) && out.write(offsets)) {
    // Components in memory order B, G, R, A; the file takes R, G, B and then A.
    std::vector<int> components = {2, 1, 0};
    if (in.alpha()) components.push_back(3);
    input_rows rows(c.input, in.width);
    std::vector<uint8_t> block;
    // A plane takes at most two bytes per value, so four 16-bit channels need no more than 16
    // bytes per pixel plus 8 for the counts. The copy below does not check bounds and depends on
    // this margin.
    const int64_t area = int64_t(in.width) * 64;
    for (; written < in.height; ++written) {
      const int64_t offset = fl_tell(out.get());
      fl_put_be32(&offsets[4 * size_t(written)], uint32_t(offset));
      const uint8_t *row = rows.next();
      if (!row) break;
      auto *start = static_cast<uint8_t *>(fl_reserve(out.get(), area));
      if (!start) break;
      uint8_t *at = start;
      bool fits = true;
      for (int component : components) {
        // A noisy 16-bit row wider than about 32,500 pixels codes to more than the byte count can say.
        if (!(fits = rla_encode_channel(row, in.width, component, in.depth, block))) break;
        at = std::copy(block.begin(), block.end(), at);
      }
      if (!fits) {
        // The encoder only returns false, so the error that abort_line prints is set here.
        fl_set_error(FL_BAD_IMAGE_SIZE);
        break;
      }
      // Only the bytes filled in are committed, so the next row's offset follows directly.
      if (fl_commit(out.get(), at - start) != 0) break;
    }
  }
  // Also catches a failed header or table write: written is then still 0, and read_shape
  // guarantees a height of at least 1.
  if (written < in.height) return abort_line(c);
  if (fl_seek(out.get(), header_size, SEEK_SET) != 0 || !out.write(offsets)) return abort_line(c);
  fl_remove_on_close(out.get(), 0);
  if (out.close() != 0) report(c, c.output_name);
}
