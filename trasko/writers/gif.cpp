// The GIF writer: GIF89a with a fixed 3-3-2 colour cube or grey ramp and its own LZW compressor.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

// Turns pixels into 8-bit palette indexes, compresses them with LZW and writes them after a fixed
// 256-entry palette. write_gif opens the output, write_gif_file writes the head and feeds each
// pixel to the compressor's add, then calls finish once to flush what is held back; write_gif adds
// the trailer and closes. Full blocks leave through a sink function, so the same compressor serves
// a file or, in gif_compress, a vector.
constexpr int hash_size = 5003;
constexpr int max_codes = 4096;
constexpr int clear_code = 256;
constexpr int end_code = 257;
constexpr int first_free = 258;
constexpr int initial_bits = 9;

// LZW over 8-bit indexes, handing out data sub-blocks of up to 255 bytes as they fill.
class lzw_compressor {
 public:
  using block_sink = bool (*)(void *context, const uint8_t *block, size_t n);

  lzw_compressor(block_sink sink, void *context) : sink_(sink), context_(context) { output(clear_code); }

  bool add(uint8_t p) {
    if (first_) {
      prefix_ = p;
      first_ = false;
      return ok_;
    }
    const uint32_t key = uint32_t(prefix_) << 8 | p;
    // The largest sum is 4095 + 16 * 255 = 8175, so one subtraction brings it into the table.
    int h = prefix_ + 16 * p;
    if (h > hash_size - 1) h -= hash_size;
    // Zero marks an empty slot, as stored codes start at 258.
    if (codes_[h] != 0) {
      if (keys_[h] == key) {
        prefix_ = codes_[h];
        return ok_;
      }
      // The table size is prime, so this step can reach every slot; at most 3838 of the 5003 are
      // filled, so the probe ends.
      const int step = h == 0 ? 1 : hash_size - h;
      for (;;) {
        h -= step;
        if (h < 0) h += hash_size;
        if (codes_[h] == 0) break;
        if (keys_[h] == key) {
          prefix_ = codes_[h];
          return ok_;
        }
      }
    }
    output(prefix_);
    if (next_ < max_codes) {
      codes_[h] = uint16_t(next_++);
      keys_[h] = key;
    } else {
      std::fill(std::begin(codes_), std::end(codes_), 0);
      next_ = first_free;
      // The clear code must go out at the old width, so the width is reset after it; next_ is
      // reset before it so that output does not see a full table.
      output(clear_code);
      bits_ = initial_bits;
      max_code_ = (1 << bits_) - 1;
    }
    prefix_ = p;
    return ok_;
  }

  bool finish() {
    // With no pixels added there is no prefix to send, and the stream is just the clear and end
    // codes.
    if (!first_) output(prefix_);
    output(end_code);
    if (count_ > 0) put_byte(uint8_t(accumulator_));
    if (fill_ > 0) flush_block();
    return ok_;
  }

 private:
  void output(int code) {
    // Codes are packed from the low bit up. At most 7 bits wait here, so a 12-bit code fits
    // easily.
    accumulator_ |= uint32_t(code) << count_;
    count_ += bits_;
    while (count_ >= 8) {
      put_byte(uint8_t(accumulator_));
      accumulator_ >>= 8;
      count_ -= 8;
    }
    // Tested after packing, so the wider size starts with the next code: once next_ is 512, one
    // more code goes out at 9 bits, then 10 are used. At 12 bits the limit becomes 4096, which
    // next_ never exceeds, so the width stops there.
    if (next_ > max_code_) {
      ++bits_;
      max_code_ = bits_ == 12 ? max_codes : (1 << bits_) - 1;
    }
  }

  void put_byte(uint8_t b) {
    block_[fill_++] = b;
    if (fill_ == 255) flush_block();
  }

  void flush_block() {
    // After a failed write the sink is not called again, but fill_ is still reset, so later bytes
    // stay within the block.
    if (ok_) ok_ = sink_(context_, block_, fill_);
    fill_ = 0;
  }

  block_sink sink_;
  void *context_;
  bool ok_ = true;
  bool first_ = true;
  int prefix_ = 0;
  int next_ = first_free;
  int bits_ = initial_bits;
  int max_code_ = (1 << initial_bits) - 1;
  uint32_t accumulator_ = 0;
  int count_ = 0;
  uint8_t block_[255] = {};
  size_t fill_ = 0;
  uint16_t codes_[hash_size] = {};
  uint32_t keys_[hash_size] = {};
};

bool append_block(void *context, const uint8_t *block, size_t n) {
  auto *out = static_cast<std::vector<uint8_t> *>(context);
  out->push_back(uint8_t(n));
  out->insert(out->end(), block, block + n);
  return true;
}

bool file_block(void *context, const uint8_t *block, size_t n) {
  auto *file = static_cast<FILE *>(context);
  return std::fputc(int(n), file) != EOF && std::fwrite(block, 1, n, file) == n;
}

std::vector<uint8_t> file_head(int width, int height, bool colour) {
  std::vector<uint8_t> h = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0xF7, 0};
  fl_put_le16(&h[6], uint16_t(width));
  fl_put_le16(&h[8], uint16_t(height));
  const float aspect = float(width) / float(height);
  h.push_back(uint8_t(int(std::ceil(double(height) * aspect / width * 64)) - 15));
  static const uint8_t l7[] = {0, 36, 72, 109, 145, 182, 218, 255}, l3[] = {0, 85, 170, 255};
  for (int i = 0; i < 256; ++i) {
    if (colour)
      h.insert(h.end(), {l7[(i >> 5) & 7], l7[(i >> 2) & 7], l3[i & 3]});
    else
      h.insert(h.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  }
  h.insert(h.end(), {',', 0, 0, 0, 0, 0, 0, 0, 0, 0, 8});
  // Counted from the end of the 11 bytes just added: width at their index 5, height at 7. The
  // closing 8 is the LZW code size that goes with clear code 256.
  fl_put_le16(&h[h.size() - 6], uint16_t(width));
  fl_put_le16(&h[h.size() - 4], uint16_t(height));
  return h;
}

uint8_t colour_index(const uint8_t *row, int x) {
  // Must match the bit layout of the palette in file_head: red 200, green 100, blue 50 give 192 +
  // 12 + 0 = 204, whose entry is 218, 109, 0.
  return uint8_t((red8(row, x) & 0xE0) | ((green8(row, x) & 0xE0) >> 3) | (blue8(row, x) >> 6));
}

// The writer's own failure messages; each one fails the step.
void say(const conversion &c, const char *format, const char *name, const char *text = "") {
  fail(c);
  if (!c.settings.silent) std::fprintf(stderr, format, name, text);
}

// False when a write error has been reported.
bool write_gif_file(const conversion &c, FILE *file, const input_shape &in) {
  const char *name = c.output_name.c_str();
  const std::vector<uint8_t> head = file_head(in.width, in.height, in.colour());
  auto write_error = [&] {
    say(c, "%s: write error\n", name);
    return false;
  };
  if (std::fwrite(head.data(), 1, head.size(), file) != head.size()) return write_error();
  // On the heap because its two tables alone take 30,018 bytes.
  auto lzw = std::make_unique<lzw_compressor>(file_block, file);
  input_rows rows(c.input, in.width);
  int rows_done = 0;
  for (; rows_done < in.height; ++rows_done) {
    const uint8_t *row = rows.next();
    if (!row) {
      // The image is cut short: no end code and no block terminator, only the trailer.
      report(c, c.input_name);
      // True because the output itself has not failed: write_gif still has to check the stream and
      // close it.
      return true;
    }
    for (int x = 0; x < in.width; ++x)
      if (!lzw->add(in.colour() ? colour_index(row, x) : red8(row, x))) return write_error();
  }
  if (!lzw->finish() || std::fputc(0, file) == EOF) return write_error();
  return true;
}

}  // namespace

std::vector<uint8_t> gif_compress(std::span<const uint8_t> indexes) {
  std::vector<uint8_t> out;
  auto lzw = std::make_unique<lzw_compressor>(append_block, &out);
  for (uint8_t p : indexes) lzw->add(p);
  lzw->finish();
  // A zero-length block ends the data, as the fputc of 0 does in write_gif_file.
  out.push_back(0);
  return out;
}

void write_gif(const conversion &c) {
  input_shape in;
  if (!read_shape(c.input, in)) return fail(c);
  fl_image_set_flags(c.input, FL_IMG_TOP_FIRST, 1);
  const char *name = c.output_name.c_str();
  // Opened by the stream layer, so that every stream name works and a failed file never takes the name;
  // the bytes go through the C library's file behind the stream.
  output_stream out(c.output_name, "w");
  FILE *file = out ? out.get()->file : nullptr;
  if (!file) return say(c, "%s: %s\n", name, std::strerror(out ? EBADF : errno));
  bool healthy = true;
  try {
    healthy = write_gif_file(c, file, in);
  } catch (const std::bad_alloc &) {
    fail(c);
    if (!c.settings.silent) std::fputs("Memory allocation error\n", stderr);
  }
  std::fputc(';', file);
  std::fflush(file);
  // When healthy is false the write error has already been told, so it is not repeated.
  if (healthy && (std::ferror(file) || out.close() != 0)) say(c, "%s: write error\n", name);
}
