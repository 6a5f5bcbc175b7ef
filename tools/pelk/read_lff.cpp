// PRISMS LFF reader: R8G8B8A8 pictures in blocks of literal and run packets, rows bottom first.
#include <algorithm>
#include <cstring>

#include "byte_reader.h"
#include "readers.h"

namespace pelk {

namespace {
constexpr uint32_t lff_magic = 59627;
}

bool is_lff(bytes_in in) {
  return in.size() >= 6 && fl_get_le32(in.data()) == lff_magic && fl_get_le16(in.data() + 4) == 1;
}

picture read_lff(bytes_in in, const limits &lim) {
  byte_reader r(in);
  if (r.le32() != lff_magic) throw bad_input("LFF: bad magic number");
  r.seek(134);
  const uint8_t *format = r.take(9);
  if (std::memcmp(format, "R8G8B8A8", 9) != 0)
    throw bad_input("LFF: channel format other than R8G8B8A8 not supported");
  r.seek(460);
  uint32_t h = r.le16(), w = r.le16();
  r.seek(472);
  uint32_t block_size = r.le16();
  r.seek(512);
  uint32_t first = r.le32();
  if (block_size < 8) throw bad_input(format_text("LFF: bad block size %u", block_size));
  // A run record of 5 bytes covers at most 256 pixels.
  require_input(uint64_t(first) + (uint64_t(w) * h + 255) / 256 * 5, in.size(), "LFF", w, h);
  picture pic;
  allocate(pic, w, h, true, true, 1, lim);

  // Packets fill the pixels one after the other; rows are not marked.
  size_t total = size_t(w) * h, done = 0;
  auto put = [&](const uint8_t *abgr) {
    size_t y = done / w, x = done % w;
    uint8_t *out = pic.row(uint32_t(h - 1 - y)) + x * 4;
    out[0] = abgr[3], out[1] = abgr[2], out[2] = abgr[1], out[3] = abgr[0];
    done++;
  };
  for (uint64_t block = first; done < total; block += block_size) {
    if (block > r.size()) r.seek(block);
    byte_reader b(
        std::span<const uint8_t>(in.data() + block, std::min<size_t>(block_size, r.size() - block)));
    for (;;) {
      uint16_t head = b.le16();
      if (head == 0) break;
      uint32_t count = (head & 0x0FFF) + 1u, type = head >> 12;
      if (type == 1) {
        if (count > total - done) throw bad_input("LFF: a literal packet runs past the end of the image");
        const uint8_t *p = b.take(size_t(count) * 4);
        for (uint32_t k = 0; k < count; k++) put(p + k * 4);
      } else if (type == 2) {
        for (uint32_t k = 0; k < count; k++) {
          const uint8_t *p = b.take(5);
          if (p[0] + 1u > total - done) throw bad_input("LFF: a run passes the end of the image");
          for (uint32_t n = 0; n <= p[0]; n++) put(p + 1);
        }
      } else {
        throw bad_input(format_text("LFF: unknown packet type %u", type));
      }
    }
  }
  return pic;
}

// The blocks begin where the header says; at worst a 5-byte record a pixel, with block framing.
uint64_t need_lff(bytes_in head) {
  byte_reader r(head);
  r.seek(460);
  uint64_t h = r.le16(), w = r.le16();
  r.seek(512);
  uint64_t first = r.le32();
  return std::max<uint64_t>(first, 516) + w * h * 6 + 4096;
}

}  // namespace pelk
