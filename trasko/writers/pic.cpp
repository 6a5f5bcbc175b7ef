// The Softimage PIC writer: a big-endian header, then per row R, G, B and alpha in mixed run-length code.
#include <cstring>
#include <string>
#include <vector>

#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

// A literal's first byte is its count less one, 0 to 127, which leaves 128 and above to mark runs.
constexpr int max_literal = 128;
constexpr unsigned max_long_run = 65535;

// Collects pixels until their packet is settled. With run_ set and count_ at least 2, only the
// first pixel in buffer_ matters and count_ is the run's length; otherwise buffer_ holds count_
// literal pixels. The caller must call finish() to get the last packet.
class pic_encoder {
 public:
  pic_encoder(int pixel_bytes, std::vector<uint8_t> &out) : size_(pixel_bytes), out_(out) {
    buffer_.resize(size_t(max_literal) * size_);
  }

  void add(const uint8_t *p) {
    if (count_ == 0) {
      // First pixel of the row, or first after a full literal packet: nothing decided yet.
      std::memcpy(&buffer_[0], p, size_);
      count_ = 1;
      return;
    }
    if (count_ == 1) {
      // The second pixel decides between run and literal, overwriting whatever run_ held from an
      // earlier packet.
      run_ = equal(p, &buffer_[0]);
      if (!run_) std::memcpy(&buffer_[size_t(size_)], p, size_);
      count_ = 2;
      return;
    }
    if (run_) {
      if (equal(p, &buffer_[0])) {
        // A full run is written at once, since its length must fit the 16 bits put_run has for it.
        if (++count_ == max_long_run) {
          put_run();
          count_ = 0;
          run_ = false;
        }
        return;
      }
      // The differing pixel ends the run and waits as an undecided first pixel; run_ stays true
      // until the next one arrives.
      put_run();
      std::memcpy(&buffer_[0], p, size_);
      count_ = 1;
      return;
    }
    const uint8_t *last = &buffer_[size_t(count_ - 1) * size_];
    if (!equal(p, last)) {
      std::memcpy(&buffer_[size_t(count_) * size_], p, size_);
      if (++count_ == max_literal) {
        put_literal(count_);
        count_ = 0;
      }
      return;
    }
    // The last buffered pixel and this one start a run.
    put_literal(count_ - 1);
    // The literal was written without its last pixel, which now becomes the run's value. As count_
    // was at least 2, that literal was never empty.
    std::memmove(&buffer_[0], last, size_);
    run_ = true;
    count_ = 2;
  }

  void finish() {
    // The count test matters: after a run ended by a single differing pixel, run_ is still true
    // with count_ 1, and that pixel must go out as a literal.
    if (run_ && count_ >= 2)
      put_run();
    else if (count_ > 0)
      put_literal(count_);
  }

 private:
  bool equal(const uint8_t *a, const uint8_t *b) const { return std::memcmp(a, b, size_) == 0; }

  void put_run() {
    // Runs of 2 to 127 take one byte, 129 to 254. Longer ones take 128 and a big-endian count: 300
    // gives 128, 1, 44.
    if (count_ < 128) {
      out_.push_back(uint8_t(count_ + 127));
    } else {
      out_.push_back(128);
      out_.push_back(uint8_t(count_ >> 8));
      out_.push_back(uint8_t(count_));
    }
    out_.insert(out_.end(), buffer_.begin(), buffer_.begin() + size_);
  }

  void put_literal(unsigned n) {
    out_.push_back(uint8_t(n - 1));
    out_.insert(out_.end(), buffer_.begin(), buffer_.begin() + size_t(n) * size_);
  }

  int size_;
  std::vector<uint8_t> &out_;
  std::vector<uint8_t> buffer_;
  unsigned count_ = 0;
  bool run_ = false;
};

}  // namespace

// A fresh encoder per call keeps packets from crossing rows. One-byte pixels A A A B C give 130 A,
// then 1 B C. Trailing bytes short of a whole pixel are ignored.
void pic_encode_row(std::span<const uint8_t> pixels, int pixel_bytes, std::vector<uint8_t> &out) {
  pic_encoder encoder(pixel_bytes, out);
  for (size_t at = 0; at + pixel_bytes <= pixels.size(); at += pixel_bytes) encoder.add(&pixels[at]);
  encoder.finish();
}

void write_pic(const conversion &c) {
  input_shape in;
  if (!read_shape(c.input, in)) return fail(c);
  fl_image_set_flags(c.input, FL_IMG_TOP_FIRST, 1);
  output_stream out(c.output_name, "w");
  if (!out) return report(c, c.output_name);
  verbose_line(c, "Softimage %dx%d\n", in.width, in.height);

  // Alpha adds a second four-byte entry at 108; byte 104 of the first entry is set to 1 when it
  // follows.
  std::vector<uint8_t> header(in.alpha() ? 112 : 108, 0);
  fl_put_be32(&header[0], 0x5380F634);
  fl_put_be32(&header[4], float_bits(0.0f));
  put_text(&header[8], 80, std::string("Converted by ") + c.program);
  std::memcpy(&header[88], "PICT", 4);
  fl_put_be16(&header[92], uint16_t(in.width));
  fl_put_be16(&header[94], uint16_t(in.height));
  fl_put_be32(&header[96], float_bits(float(in.width) / float(in.height)));
  fl_put_be16(&header[100], 3);
  header[104] = in.alpha() ? 1 : 0;
  header[105] = 8;
  header[106] = 2;
  header[107] = 0xE0;
  if (in.alpha()) {
    header[109] = 8;
    header[110] = 2;
    header[111] = 0x10;
  }
  if (!out.write(header)) return report(c, c.output_name);

  input_rows rows(c.input, in.width);
  std::vector<uint8_t> rgb(size_t(in.width) * 3), alpha(in.width), encoded;
  for (int y = 0; y < in.height; ++y) {
    const uint8_t *row = rows.next();
    if (!row) return report(c, c.input_name);
    for (int x = 0; x < in.width; ++x) {
      rgb[3 * x] = red8(row, x);
      rgb[3 * x + 1] = green8(row, x);
      rgb[3 * x + 2] = blue8(row, x);
      alpha[x] = alpha8(row, x);
    }
    encoded.clear();
    // Colour and alpha are encoded as separate passes, in the order of their header entries, so a
    // run in one does not depend on the other.
    pic_encode_row(rgb, 3, encoded);
    if (in.alpha()) pic_encode_row(alpha, 1, encoded);
    if (!out.write(encoded)) return report(c, c.output_name);
  }
  if (out.close() != 0) report(c, c.output_name);
}
