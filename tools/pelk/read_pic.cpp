// Softimage PIC reader: chained channel packets, uncompressed, pure and mixed run-length data, 8 bits.
#include <bit>
#include <vector>

#include "byte_reader.h"
#include "readers.h"

namespace pelk {

namespace {

constexpr uint32_t pic_magic = 0x5380F634;

struct channel_packet {
  uint8_t size, type, channels;
};

// The picture's samples that a packet's channel bits (0x80 R, 0x40 G, 0x20 B, 0x10 A) address.
std::vector<int> sample_slots(uint8_t bits) {
  // The slots come out in R, G, B, A order whatever the packet: 0xE0 gives 0, 1, 2 and 0x10 gives
  // 3. The bytes of each pixel in the file are matched to them in that order.
  std::vector<int> slots;
  for (int c = 0; c < 4; c++)
    if (bits & (0x80 >> c)) slots.push_back(c);
  return slots;
}

// Only the slots of this packet are written, so several packets can fill the same row without
// disturbing each other's samples.
void put(uint8_t *row, uint32_t x, int channels, const std::vector<int> &slots, const uint8_t *p) {
  for (size_t k = 0; k < slots.size(); k++) row[size_t(x) * channels + slots[k]] = p[k];
}

// Decodes one packet's share of one row and leaves the reader at the next packet's data. Types 1
// and 2 repeat until exactly w pixels are filled, since no run or literal may cross the end of a
// row. Any type other than 0 and 1 is taken as mixed, which relies on read_pic having refused
// types above 2.
void decode_packet(byte_reader &r, const channel_packet &cp, const std::vector<int> &slots, uint8_t *row,
                   uint32_t w, int channels) {
  size_t n = slots.size();
  if (cp.type == 0) {
    for (uint32_t x = 0; x < w; x++) put(row, x, channels, slots, r.take(n));
    return;
  }
  for (uint32_t x = 0; x < w;) {
    uint32_t count;
    const uint8_t *p;
    if (cp.type == 1) {  // pure run-length: count, pixel
      count = r.u8();
      if (count == 0) throw bad_input("Softimage PIC: run of length 0");
      p = r.take(n);
    } else {
      uint8_t c = r.u8();
      if (c < 128) {
        count = c + 1u;
        if (count > w - x) throw bad_input("Softimage PIC: a literal packet runs past the end of the row");
        const uint8_t *lit = r.take(n * count);
        for (uint32_t k = 0; k < count; k++) put(row, x++, channels, slots, lit + k * n);
        continue;
      }
      // The value 128 announces a 16-bit count, which may be 0 and so is checked; 129 to 255 stand
      // for runs of 2 to 128, so 130 repeats a pixel 3 times.
      count = c == 128 ? r.be16() : c - 127u;
      if (count == 0) throw bad_input("Softimage PIC: run of length 0");
      p = r.take(n);
    }
    // This must come before the writes: it keeps x from passing w, which also keeps w - x from
    // wrapping round.
    if (count > w - x) throw bad_input("Softimage PIC: a run packet runs past the end of the row");
    for (uint32_t k = 0; k < count; k++) put(row, x++, channels, slots, p);
  }
}

}  // namespace

bool is_pic(bytes_in in) {
  return in.size() >= 4 && fl_get_be32(in.data()) == pic_magic;
}

picture read_pic(bytes_in in, const limits &lim) {
  byte_reader r(in);
  if (r.be32() != pic_magic) throw bad_input("Softimage PIC: bad magic number");
  r.seek(88);
  const uint8_t *id = r.take(4);
  if (id[0] != 'P' || id[1] != 'I' || id[2] != 'C' || id[3] != 'T')
    throw bad_input("Softimage PIC: no PICT identifier");
  uint32_t w = r.be16(), h = r.be16();
  r.skip(4);
  uint16_t fields = r.be16();
  r.skip(2);
  if (fields != 3)
    throw bad_input(format_text("Softimage PIC: field images (fields %u) not supported", fields));

  std::vector<channel_packet> packets;
  uint8_t all = 0;
  for (bool chained = true; chained;) {
    if (packets.size() == 8) throw bad_input("Softimage PIC: too many chained channel packets");
    chained = r.u8() != 0;
    // The braces guarantee that the three reads happen left to right, in file order; as function
    // arguments their order would be unspecified.
    channel_packet cp{r.u8(), r.u8(), r.u8()};
    if (cp.size != 8)
      throw bad_input(format_text("Softimage PIC: %u bits per channel not supported", cp.size));
    if (cp.type > 2) throw bad_input(format_text("Softimage PIC: packet type %u not supported", cp.type));
    if ((cp.channels & 0xF0) == 0 || (cp.channels & 0x0F)) throw bad_input("Softimage PIC: bad channel bits");
    // Every packet has to bring at least one new channel out of four, so an accepted chain holds
    // at most four packets.
    if (cp.channels & all) throw bad_input("Softimage PIC: a channel appears in two packets");
    all |= cp.channels;
    packets.push_back(cp);
  }
  if ((all & 0xE0) != 0xE0) throw bad_input("Softimage PIC: the R, G and B channels are not all present");
  bool alpha = all & 0x10;
  // Per row and packet: the raw pixels, or the longest runs the packet type allows.
  uint64_t row_min = 0;
  for (const channel_packet &cp : packets) {
    uint64_t n = uint64_t(std::popcount(cp.channels));
    // This is a lower bound, so it refuses only files that cannot hold the image. For w = 300 and
    // three channels, type 0 counts 900 bytes, type 1 counts 2 * 4 = 8 and type 2 counts 4.
    row_min += cp.type == 0   ? w * n
               : cp.type == 1 ? (w + 254) / 255 * (1 + n)
                              : (w + 65534) / 65535 * (1 + n);
  }
  require_input(r.pos() + row_min * h, in.size(), "Softimage PIC", w, h);
  picture pic;
  allocate(pic, w, h, true, alpha, 1, lim);
  std::vector<std::vector<int>> slots;
  for (const channel_packet &cp : packets) slots.push_back(sample_slots(cp.channels));
  // All packets share one reader and their data alternate within each row, so rows must be the
  // outer loop and packets must keep their header order.
  for (uint32_t y = 0; y < h; y++)
    for (size_t k = 0; k < packets.size(); k++)
      decode_packet(r, packets[k], slots[k], pic.row(y), w, pic.channels());
  return pic;
}

// Header, up to eight channel packets, then at worst a count byte and four samples a pixel in each packet.
uint64_t need_pic(bytes_in head) {
  byte_reader r(head);
  r.seek(92);
  uint64_t w = r.be16(), h = r.be16();
  return 104 + 8 * 4 + w * h * 8 * 5;
}

}  // namespace pelk
