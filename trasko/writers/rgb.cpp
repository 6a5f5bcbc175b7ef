// The RGB image format writer: run-length rows per channel, start and length tables rewritten at the end.
#include <vector>

#include "flib/error.h"
#include "formats.h"
#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

// Stores each channel of each row as its own coded stretch, found through tables of file offsets
// and byte lengths. write_rgb fixes sample size and channel count, reserves the header and zeroed
// tables, then passes every channel of a row through rgb_encode_channel, which splits it into
// literal and repeat packets. Offsets are known only once the rows are coded, so the tables are
// built twice: first to hold the space, last with the real values.
constexpr int header_size = 512;
// The count shares its unit with the 0x80 literal flag, so it must stay below 128, and 0 is taken
// by the terminator.
constexpr int max_packet = 126;

void put_unit(std::vector<uint8_t> &out, int bytes, unsigned value) {
  if (bytes == 2) out.push_back(uint8_t(value >> 8));
  out.push_back(uint8_t(value));
}

// 300 equal values become repeats of 126, 126 and 48.
void put_repeat(std::vector<uint8_t> &out, int bytes, uint16_t value, size_t count) {
  while (count > 0) {
    const size_t n = count < max_packet ? count : max_packet;
    put_unit(out, bytes, unsigned(n));
    put_unit(out, bytes, value);
    count -= n;
  }
}

// A zero count writes nothing; rgb_encode_channel relies on that when a repeat begins right at
// pos.
void put_literal(std::vector<uint8_t> &out, int bytes, const uint16_t *values, size_t count) {
  while (count > 0) {
    const size_t n = count < max_packet ? count : max_packet;
    put_unit(out, bytes, unsigned(0x80 | n));
    for (size_t i = 0; i < n; ++i) put_unit(out, bytes, values[i]);
    values += n;
    count -= n;
  }
}

std::vector<uint8_t> header(const std::string &output_name, int bytes, int width, int height, int count) {
  std::vector<uint8_t> h(header_size, 0);
  fl_put_be16(&h[0], 474);
  h[2] = 1;
  h[3] = uint8_t(bytes);
  fl_put_be16(&h[4], 3);
  fl_put_be16(&h[6], uint16_t(width));
  fl_put_be16(&h[8], uint16_t(height));
  fl_put_be16(&h[10], uint16_t(count));
  fl_put_be32(&h[16], bytes == 2 ? 65535 : 255);
  put_text(&h[24], 80, fl_base_name(output_name.c_str()));
  return h;
}

// All starts come first, then all lengths in the same order: with two entries the starts lie at
// bytes 0 and 4, the lengths at 8 and 12.
std::vector<uint8_t> tables(const std::vector<uint32_t> &starts, const std::vector<uint32_t> &lengths) {
  std::vector<uint8_t> t(8 * starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    fl_put_be32(&t[4 * i], starts[i]);
    fl_put_be32(&t[4 * (starts.size() + i)], lengths[i]);
  }
  return t;
}

}  // namespace

void rgb_encode_channel(std::span<const uint16_t> v, int bytes, std::vector<uint8_t> &out) {
  const size_t n = v.size();
  size_t pos = 0;
  while (pos < n) {
    // Three equal values start a repeat; the search ends two values before the end of the row.
    size_t at = pos;
    while (at + 2 < n && !(v[at] == v[at + 1] && v[at + 1] == v[at + 2])) ++at;
    // For 1 2 9 9 9 in one-byte units this writes 82 01 02, the repeat below 03 09, and the end of
    // the row 00.
    put_literal(out, bytes, &v[pos], at - pos);
    size_t end = at + 1;
    while (end < n && v[end] == v[at]) ++end;
    // The count is at least 1, so pos moves on in every pass; the last two values of a row without
    // a triple go out here as short repeats.
    put_repeat(out, bytes, v[at], end - at);
    pos = end;
  }
  put_unit(out, bytes, 0);
}

void write_rgb(const conversion &c) {
  const bool grey = c.row.variant == format_variant::rgb_grey;
  const bool icon = c.row.variant == format_variant::rgb_icon;
  input_shape in;
  if (!read_shape(c.input, in)) return fail(c);
  const int bytes = icon ? 1 : in.depth;
  // Must come before the first rows.next(), which sizes its buffer from the row length then in
  // force.
  if (bytes == 2) fl_image_set_depth(c.input, 2);
  const int count = grey ? (in.alpha() ? 2 : 1) : (in.alpha() || icon ? 4 : 3);
  // The weights 77, 151 and 28 add up to 256, so white stays white after the shift: 255 * 256 >> 8
  // is 255.
  const bool luminance = grey && in.colour();

  output_stream out(c.output_name, "w+");
  if (!out) return report(c, c.output_name);
  verbose_line(c, "QRG format %dx%dx%d\n", in.width, in.height, count);

  const size_t entries = size_t(in.height) * count;
  std::vector<uint32_t> starts(entries, 0), lengths(entries, 0);
  if (!out.write(header(c.output_name, bytes, in.width, in.height, count)) ||
      !out.write(tables(starts, lengths)))
    return report(c, c.output_name);

  // Coded data starts behind the tables: 100 rows of 3 channels make 300 entries, so the first
  // offset is 512 + 2400 = 2912.
  uint32_t offset = uint32_t(header_size + 8 * entries);
  input_rows rows(c.input, in.width);
  std::vector<uint16_t> values(in.width);
  std::vector<uint8_t> encoded;
  for (int y = 0; y < in.height; ++y) {
    const uint8_t *row = rows.next();
    if (!row) return report(c, c.input_name);
    // Components in B, G, R, A memory order; channel c takes R, G, B, A in turn.
    auto component = [&](int x, int k) -> uint16_t {
      return bytes == 2 ? component16(row, x, k) : row[4 * x + k];
    };
    for (int ch = 0; ch < count; ++ch) {
      for (int x = 0; x < in.width; ++x) {
        // The grey variant's second channel is alpha, also for an input that is grey already.
        if (luminance && ch == 0)
          values[x] = uint16_t((77u * component(x, 2) + 151u * component(x, 1) + 28u * component(x, 0)) >> 8);
        else if (grey && ch == 1)
          values[x] = component(x, 3);
        else
          values[x] = component(x, (ch == 3 ? 3 : 2 - ch));
      }
      // The encoder appends, so the previous channel's bytes have to go first.
      encoded.clear();
      rgb_encode_channel(values, bytes, encoded);
      // The tables run through all rows of one channel before the next: with 100 rows, row 5 of
      // channel 2 is entry 205.
      const size_t entry = size_t(y) + size_t(ch) * in.height;
      starts[entry] = offset;
      lengths[entry] = uint32_t(encoded.size());
      if (!out.write(encoded)) return report(c, c.output_name);
      offset += uint32_t(encoded.size());
    }
  }
  if (fl_seek(out.get(), header_size, SEEK_SET) != 0) return report(c, c.output_name);
  if (!out.write(tables(starts, lengths))) return report(c, c.output_name);
  if (out.close() != 0) report(c, c.output_name);
}
