// Cineon reader: three 10-bit channels packed in 32-bit words, widened to 16 bits.
#include <algorithm>

#include "byte_reader.h"
#include "readers.h"

namespace pelk {

namespace {
constexpr uint32_t cineon_magic = 0x802A5FD7;
}

bool is_cineon(bytes_in in) {
  return in.size() >= 4 && fl_get_be32(in.data()) == cineon_magic;
}

// The header is read by seeking to fixed offsets, and channel count, depth, layout, orientation
// and size are all checked before allocate() makes the picture. Only then are the rows decoded,
// one 32-bit word a pixel.
picture read_cineon(bytes_in in, const limits &lim) {
  byte_reader r(in);
  if (r.be32() != cineon_magic) throw bad_input("Cineon: bad magic number");
  uint32_t data_offset = r.be32();
  r.seek(192);
  uint8_t orientation = r.u8(), channels = r.u8();
  if (channels != 3) throw bad_input(format_text("Cineon: %u channels not supported", channels));
  uint32_t w = 0, h = 0;
  for (int c = 0; c < 3; c++) {
    // The channel records are 28 bytes apart, with the depth at byte 2 of each and the width and
    // height from byte 4. The first record sets the size that the other two must match.
    r.seek(196 + 28 * c);
    r.skip(2);
    uint8_t bits = r.u8();
    r.skip(1);
    uint32_t cw = r.be32(), ch = r.be32();
    if (bits != 10) throw bad_input(format_text("Cineon: %u bits per channel not supported", bits));
    if (c == 0) w = cw, h = ch;
    if (cw != w || ch != h) throw bad_input("Cineon: the channels differ in size");
  }
  r.seek(680);
  uint8_t interleave = r.u8(), packing = r.u8();
  // Packing 0 is accepted beside 5 and decoded the same way.
  if (interleave != 0 || (packing != 5 && packing != 0))
    throw bad_input(format_text("Cineon: interleave %u with packing %u not supported", interleave, packing));
  if (orientation > 1) throw bad_input(format_text("Cineon: orientation %u not supported", orientation));
  r.seek(712);
  int32_t x_offset = int32_t(r.be32()), y_offset = int32_t(r.be32());

  if (w == 0 || h == 0 || w > lim.max_side || h > lim.max_side)
    throw bad_input(format_text("Cineon: bad image size %ux%u", w, h));
  r.seek(data_offset);
  // Dividing counts the whole rows present without forming a product that could overflow; the zero
  // check above must stay ahead of it. With w = 100 and h = 50, 19999 bytes give 4999 words and 49
  // rows, so the file is refused.
  if (r.remaining() / 4 / w < h)
    throw bad_input(format_text("Cineon: file truncated (%zu bytes of pixel data, %zu needed)", r.remaining(),
                                size_t(w) * h * 4));
  picture pic;
  allocate(pic, w, h, true, false, 2, lim);
  pic.origin_x = x_offset;
  pic.origin_y = y_offset;
  for (uint32_t y = 0; y < h; y++) {
    const uint8_t *p = r.take(size_t(w) * 4);
    uint16_t *out = pic.row16(y);
    for (uint32_t x = 0; x < w; x++) {
      uint32_t v = fl_get_be32(p + x * 4);
      // The samples sit in the top 30 bits and the lowest two are ignored: 0xFFC00000 gives 1023,
      // 0, 0.
      uint32_t s[3] = {v >> 22 & 1023, v >> 12 & 1023, v >> 2 & 1023};
      // Orientation 1 runs right to left.
      uint32_t dx = orientation == 1 ? w - 1 - x : x;
      for (int c = 0; c < 3; c++) out[dx * 3 + c] = uint16_t(scale_sample(s[c], 1023, 65535));
    }
  }
  return pic;
}

// The image data begins where the header says and holds one 32-bit word a pixel.
uint64_t need_cineon(bytes_in head) {
  byte_reader r(head);
  r.seek(4);
  uint64_t offset = r.be32();
  r.seek(196 + 4);
  uint64_t w = r.be32(), h = r.be32();
  // The floor of 2048 covers the header fields read_cineon reads, which end at byte 720, even when
  // the stored offset is smaller.
  return std::max<uint64_t>(offset, 2048) + w * h * 4;
}

}  // namespace pelk
