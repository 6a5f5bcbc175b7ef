// The PNG writer: rows filtered as the usual readers expect, compressed by libdeflate strip by strip and
// joined into the one zlib stream the format allows, 8 or 16 bits, grey or colour, with or without alpha.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "flib/error.h"
#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

// Strips of about this many filtered bytes are compressed at a time: large enough that splitting the stream
// costs almost nothing in size, small enough to keep the writer's memory low.
constexpr size_t strip_bytes = size_t(2) << 20;
// libdeflate's level 5 compresses photographs about as well as zlib's default, several times faster.
constexpr int deflate_level = 5;

uint32_t png_crc(const uint8_t *data, size_t n, uint32_t crc = 0) {
  // libdeflate answers a null buffer with the initial value, not with the CRC so far.
  return n ? libdeflate_crc32(crc, data, n) : crc;
}

class png_output {
 public:
  explicit png_output(output_stream &out) : out_(out) {}

  bool chunk(const char *type, const uint8_t *data, size_t n) {
    uint8_t head[8], tail[4];
    fl_put_be32(head, uint32_t(n));
    std::memcpy(head + 4, type, 4);
    fl_put_be32(tail, png_crc(data, n, png_crc(head + 4, 4)));
    return out_.write(head, 8) && (n == 0 || out_.write(data, n)) && out_.write(tail, 4);
  }
  bool chunk(const char *type, const std::vector<uint8_t> &data) {
    return chunk(type, data.data(), data.size());
  }

 private:
  output_stream &out_;
};

// Joins raw deflate streams into one: every block of a strip but the very last loses its final mark, and a
// strip that ends inside a byte is brought to a byte boundary with an empty stored block. Block boundaries
// are found by zlib's inflate, which stops at each one and tells where the next header starts.
class deflate_joiner {
 public:
  explicit deflate_joiner(size_t raw_capacity) : scratch_(raw_capacity) { inflateInit2(&z_, -15); }
  ~deflate_joiner() { inflateEnd(&z_); }
  deflate_joiner(const deflate_joiner &) = delete;
  deflate_joiner &operator=(const deflate_joiner &) = delete;

  // Appends one strip's stream to `out`; `last` keeps its final mark. False when the stream is not valid.
  bool append(uint8_t *data, size_t n, size_t raw_size, bool last, std::vector<uint8_t> &out) {
    if (n == 0 || raw_size > scratch_.size()) return false;
    inflateReset(&z_);
    z_.next_in = data;
    z_.avail_in = unsigned(n);
    z_.next_out = scratch_.data();
    z_.avail_out = unsigned(raw_size);
    bool final_block = data[0] & 1;
    if (final_block && !last) data[0] &= 0xFE;
    for (;;) {
      const int r = inflate(&z_, Z_BLOCK);
      // Only a final block that keeps its mark ends the stream.
      if (r == Z_STREAM_END && last) break;
      if (r != Z_OK) return false;
      if (!(z_.data_type & 128)) {
        if (z_.avail_in == 0) return false;
        continue;
      }
      if (final_block) break;
      // The next block's header follows: its first bit is the final mark.
      const int unused = z_.data_type & 7;
      uint8_t *mark = unused ? z_.next_in - 1 : z_.next_in;
      const uint8_t bit = unused ? uint8_t(0x100 >> unused) : 1;
      if (!unused && z_.avail_in == 0) return false;
      final_block = *mark & bit;
      if (final_block && !last) *mark &= uint8_t(~bit);
    }
    if (last) {
      out.insert(out.end(), data, data + n);
      return true;
    }
    const size_t used = n - z_.avail_in;
    const int unused = z_.data_type & 7;
    out.insert(out.end(), data, data + used);
    if (unused == 0) return true;
    out.back() &= uint8_t((0x100 >> unused) - 1);
    // An empty stored block: three header bits (all zero), then the byte boundary, LEN 0 and NLEN 0xFFFF.
    if (unused < 3) out.push_back(0);
    const uint8_t stored[] = {0x00, 0x00, 0xFF, 0xFF};
    out.insert(out.end(), stored, stored + 4);
    return true;
  }

 private:
  z_stream z_{};
  std::vector<uint8_t> scratch_;
};

inline uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Sum of the bytes read as signed values, by magnitude.
long magnitude(const uint8_t *v, size_t n) {
  long sum = 0;
  for (size_t i = 0; i < n; ++i) sum += std::abs(int(int8_t(v[i])));
  return sum;
}

// The five filters of one row, each with its type byte in front.
class row_filters {
 public:
  explicit row_filters(size_t n) : n_(n), rows_(5 * (n + 1)) {
    for (int t = 0; t < 5; ++t) rows_[t * (n + 1)] = uint8_t(t);
  }

  // The filter of each row is the one whose bytes, read as signed, sum to the least magnitude: the choice
  // most encoders make, which suits deflate well. Copies it, type byte first, to `out`.
  void apply(const uint8_t *x, const uint8_t *b, size_t bpp, uint8_t *out) {
    uint8_t *f[5];
    for (int t = 0; t < 5; ++t) f[t] = &rows_[t * (n_ + 1) + 1];
    const size_t head = std::min(bpp, n_);
    for (size_t i = 0; i < head; ++i) {  // no pixel to the left: a and c are 0
      f[1][i] = x[i];
      f[2][i] = uint8_t(x[i] - b[i]);
      f[3][i] = uint8_t(x[i] - (b[i] >> 1));
      f[4][i] = uint8_t(x[i] - b[i]);
    }
    for (size_t i = head; i < n_; ++i) {
      f[1][i] = uint8_t(x[i] - x[i - bpp]);
      f[2][i] = uint8_t(x[i] - b[i]);
      f[3][i] = uint8_t(x[i] - ((x[i - bpp] + b[i]) >> 1));
    }
    for (size_t i = head; i < n_; ++i) f[4][i] = uint8_t(x[i] - paeth(x[i - bpp], b[i], b[i - bpp]));
    long best = magnitude(x, n_);
    int type = 0;
    for (int t = 1; t < 5; ++t) {
      const long m = magnitude(f[t], n_);
      if (m < best) best = m, type = t;
    }
    out[0] = uint8_t(type);
    std::memcpy(out + 1, type == 0 ? x : f[type], n_);
  }

 private:
  size_t n_;
  std::vector<uint8_t> rows_;
};

struct png_job {
  int width, height, bytes, samples;
  bool colour, alpha;
};

// One input row in the file's sample order, 16-bit samples big-endian.
void pack_row(const png_job &job, const uint8_t *row, uint8_t *to) {
  const int b = job.bytes;
  auto put = [&](const uint8_t *sample) {
    if (b == 2) {
      to[0] = sample[1];
      to[1] = sample[0];
    } else {
      to[0] = sample[0];
    }
    to += b;
  };
  for (int x = 0; x < job.width; ++x) {
    const uint8_t *p = row + size_t(x) * 4 * b;  // B, G, R, A
    if (job.colour) {
      put(p + 2 * b);
      put(p + b);
      put(p);
    } else {
      put(p + b);
    }
    if (job.alpha) put(p + 3 * b);
  }
}

std::vector<uint8_t> header_chunk(const png_job &job) {
  std::vector<uint8_t> h(13, 0);
  fl_put_be32(&h[0], uint32_t(job.width));
  fl_put_be32(&h[4], uint32_t(job.height));
  h[8] = uint8_t(8 * job.bytes);
  h[9] = uint8_t((job.colour ? 2 : 0) | (job.alpha ? 4 : 0));
  return h;
}

struct compressor_deleter {
  void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

}  // namespace

void write_png(const conversion &c) {
  input_shape in;
  if (!read_shape(c.input, in)) return report(c, c.input_name);
  if (in.depth == 2) fl_image_set_depth(c.input, 2);
  fl_image_set_flags(c.input, FL_IMG_TOP_FIRST, 1);
  png_job job{in.width, in.height, in.depth, 0, in.colour() && !in.no_colour(), in.alpha()};
  job.samples = (job.colour ? 3 : 1) + (job.alpha ? 1 : 0);

  output_stream out(c.output_name, "w");
  if (!out) return report(c, c.output_name);
  verbose_line(c, "PNG %dx%dx%d\n", in.width, in.height, job.samples);

  const size_t bpp = size_t(job.samples) * job.bytes, row_bytes = size_t(job.width) * bpp;
  const size_t strip_rows = std::clamp<size_t>(strip_bytes / (row_bytes + 1), 1, size_t(job.height));
  const size_t strip_capacity = strip_rows * (row_bytes + 1);
  std::unique_ptr<libdeflate_compressor, compressor_deleter> compressor(
      libdeflate_alloc_compressor(deflate_level));
  if (!compressor) {
    fl_set_error(FL_NO_MEMORY);
    return report(c, c.output_name);
  }
  // Two strips: one is filled from the input while the other is compressed on a second thread.
  std::vector<uint8_t> strips[2] = {std::vector<uint8_t>(strip_capacity),
                                    std::vector<uint8_t>(strip_capacity)};
  std::vector<uint8_t> packed(row_bytes), previous(row_bytes, 0);
  row_filters filters(row_bytes);
  std::vector<uint8_t> compressed(libdeflate_deflate_compress_bound(compressor.get(), strip_capacity));
  deflate_joiner joiner(strip_capacity);
  png_output png(out);
  uint32_t adler = 1;
  // The zlib stream opens with its header (deflate, 32 KiB window) and ends with the Adler-32 of all strips.
  std::vector<uint8_t> joined = {0x78, 0x9C};
  auto compress = [&](const std::vector<uint8_t> &strip, size_t filled, bool last) {
    adler = libdeflate_adler32(adler, strip.data(), filled);
    const size_t n = libdeflate_deflate_compress(compressor.get(), strip.data(), filled, compressed.data(),
                                                 compressed.size());
    if (n == 0 || !joiner.append(compressed.data(), n, filled, last, joined)) return false;
    if (last) {
      uint8_t check[4];
      fl_put_be32(check, adler);
      joined.insert(joined.end(), check, check + 4);
    }
    return true;
  };
  // Waits for the strip being compressed and writes it; false after a report.
  std::future<bool> pending;
  auto flush_pending = [&]() {
    if (!pending.valid()) return true;
    if (!pending.get()) {
      fl_set_error(FL_INTERNAL);
      report(c, c.output_name);
      return false;
    }
    const bool written = png.chunk("IDAT", joined);
    joined.clear();
    if (!written) report(c, c.output_name);
    return written;
  };

  static const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!out.write(signature, sizeof signature) || !png.chunk("IHDR", header_chunk(job)))
    return report(c, c.output_name);

  input_rows rows(c.input, in.width);
  for (int y = 0, which = 0; y < job.height; which ^= 1) {
    std::vector<uint8_t> &strip = strips[which];
    size_t filled = 0;
    for (size_t k = 0; k < strip_rows && y < job.height; ++k, ++y) {
      const uint8_t *row = rows.next();
      if (!row) {
        if (pending.valid()) pending.wait();
        return report(c, c.input_name);
      }
      pack_row(job, row, packed.data());
      filters.apply(packed.data(), previous.data(), bpp, &strip[filled]);
      previous.swap(packed);
      filled += row_bytes + 1;
    }
    if (!flush_pending()) return;
    pending = std::async(std::launch::async, compress, std::cref(strip), filled, y == job.height);
  }
  if (!flush_pending()) return;
  if (!png.chunk("IEND", nullptr, 0)) return report(c, c.output_name);
  if (out.close() != 0) report(c, c.output_name);
}
