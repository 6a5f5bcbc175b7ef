// The PRISMS LFF writer: a 2048-byte header, then rows as run or literal packets in 1024-byte blocks.
#include <cstring>
#include <vector>

#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

constexpr size_t block_size = 1024;
constexpr unsigned literal_type = 1;
constexpr unsigned run_type = 2;

// Fills 1024-byte blocks with packets and writes each full block to the stream.
class block_writer {
 public:
  explicit block_writer(fl_stream *out) : out_(out) {}

  // Puts count items of item_size bytes as packets of the given type; false when a block cannot be written.
  bool put(unsigned type, const uint8_t *items, size_t count, size_t item_size) {
    // A packet leaves room for the end marker and two bytes more.
    while (fill_ + 2 + count * item_size + 4 > block_size) {
      const size_t room = block_size - fill_ - 6;
      const size_t fit = fill_ + 6 <= block_size ? room / item_size : 0;
      if (fit > 0) put_packet(type, items, fit, item_size);
      items += fit * item_size;
      count -= fit;
      if (!finish_block()) return false;
    }
    put_packet(type, items, count, item_size);
    return true;
  }

  bool finish_block() {
    std::memset(&block_[fill_], 0, block_size - fill_);
    fill_ = 0;
    return fl_write(out_, block_, block_size) == int64_t(block_size) && fl_flush(out_) == 0;
  }

 private:
  void put_packet(unsigned type, const uint8_t *items, size_t count, size_t item_size) {
    fl_put_le16(&block_[fill_], uint16_t((count - 1) | type << 12));
    std::memcpy(&block_[fill_ + 2], items, count * item_size);
    fill_ += 2 + count * item_size;
  }

  fl_stream *out_;
  uint8_t block_[block_size] = {};
  size_t fill_ = 0;
};

std::vector<uint8_t> header(int width, int height) {
  std::vector<uint8_t> h(2048, 0);
  fl_put_le32(&h[0], 59627);
  fl_put_le16(&h[4], 1);
  std::memcpy(&h[134], "R8G8B8A8", 9);
  const uint16_t sizes[] = {
      uint16_t(height), uint16_t(width), uint16_t(height), uint16_t(width), 15, 0, 1024};
  for (size_t i = 0; i < std::size(sizes); ++i) fl_put_le16(&h[460 + 2 * i], sizes[i]);
  fl_put_le32(&h[512], 2048);
  return h;
}

}  // namespace

void write_lff(const conversion &c) {
  input_shape in;
  if (!read_shape(c.input, in)) return fail(c);
  output_stream out(c.output_name, "w");
  if (!out) return report(c, c.output_name);
  verbose_line(c, "prisms RGBA format %dx%d\n", in.width, in.height);
  if (!out.write(header(in.width, in.height)) || fl_flush(out.get()) != 0) return report(c, c.output_name);

  block_writer blocks(out.get());
  input_rows rows(c.input, in.width);
  std::vector<uint8_t> literal(size_t(in.width) * 4), records;
  for (int y = 0; y < in.height; ++y) {
    const uint8_t *row = rows.next();
    if (!row) return report(c, c.input_name);
    // Pixels as A, B, G, R; records as run length - 1 and the pixel.
    records.clear();
    for (int x = 0; x < in.width; ++x) {
      const uint8_t pixel[4] = {alpha8(row, x), blue8(row, x), green8(row, x), red8(row, x)};
      std::memcpy(&literal[4 * size_t(x)], pixel, 4);
      const bool extends = x > 0 && std::memcmp(&records[records.size() - 4], pixel, 4) == 0 &&
                           records[records.size() - 5] < 255;
      if (extends) {
        ++records[records.size() - 5];
      } else {
        records.push_back(0);
        records.insert(records.end(), pixel, pixel + 4);
      }
    }
    const bool ok = records.size() > literal.size()
                        ? blocks.put(literal_type, literal.data(), size_t(in.width), 4)
                        : blocks.put(run_type, records.data(), records.size() / 5, 5);
    if (!ok) return report(c, c.output_name);
  }
  if (!blocks.finish_block()) return report(c, c.output_name);
  if (out.close() != 0) report(c, c.output_name);
}
