// PPM family reader: P1..P6 in text and binary form, maximum values up to 65535 (16-bit kept as 16-bit).
#include "byte_reader.h"
#include "readers.h"

namespace pelk {

namespace {

bool space(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Stops at the first byte that is neither white space nor part of a comment and steps back so the
// caller reads it again. A '#' discards everything through the next newline. Running out of input
// is not an error here; the caller finds out.
void skip_space(byte_reader &r) {
  while (!r.at_end()) {
    uint8_t c = *r.take(1);
    if (c == '#') {
      while (!r.at_end() && *r.take(1) != '\n') {
      }
    } else if (!space(c)) {
      r.seek(r.pos() - 1);
      return;
    }
  }
}

// Leaves the byte after the last digit unread, which lets read_ppm check the single separator
// before binary data itself.
uint32_t number(byte_reader &r, const char *what) {
  skip_space(r);
  uint64_t v = 0;
  int digits = 0;
  while (!r.at_end()) {
    uint8_t c = *r.take(1);
    if (c < '0' || c > '9') {
      r.seek(r.pos() - 1);
      break;
    }
    // v is at most 0xFFFFFFFF before this step, so the 64-bit product cannot wrap before the check
    // below.
    v = v * 10 + (c - '0');
    if (v > 0xFFFFFFFFu) throw bad_input(format_text("PPM: %s too large", what));
    digits++;
  }
  if (!digits) {
    if (r.at_end()) r.truncated();
    throw bad_input(format_text("PPM: %s expected at byte %zu", what, r.pos()));
  }
  return uint32_t(v);
}

}  // namespace

bool is_ppm(bytes_in in) {
  return in.size() >= 3 && in[0] == 'P' && in[1] >= '1' && in[1] <= '6' && (space(in[2]) || in[2] == '#');
}

picture read_ppm(bytes_in in, const limits &lim) {
  byte_reader r(in);
  if (!is_ppm(in)) throw bad_input("PPM: no P1..P6 signature");
  r.skip(2);
  int kind = in[1] - '0';
  // Kinds 4 to 6 are the binary twins of 1 to 3: bitmap, grey, colour. Bitmaps carry no maximum
  // value in the header, so 1 stands in for it.
  bool bits = kind == 1 || kind == 4, colour = kind == 3 || kind == 6, text = kind <= 3;
  uint32_t w = number(r, "width"), h = number(r, "height");
  uint32_t max = bits ? 1 : number(r, "maximum value");
  if (max == 0 || max > 65535) throw bad_input(format_text("PPM: bad maximum value %u", max));
  // Rejecting zero sizes here also keeps the division by row below from dividing by zero.
  if (w == 0 || h == 0 || w > lim.max_side || h > lim.max_side)
    throw bad_input(format_text("PPM: bad image size %ux%u", w, h));
  int bytes = max > 255 ? 2 : 1;
  uint32_t out_max = bytes == 2 ? 65535 : 255;
  int channels = colour ? 3 : 1;
  if (!text) {
    // Exactly one white-space byte ends the header of the binary forms.
    if (r.at_end()) r.truncated();
    // Taking more than one byte would eat pixel data whose first value happens to equal a space or
    // '#'.
    if (!space(*r.take(1))) throw bad_input("PPM: no white space after the header");
    size_t row = kind == 4 ? (size_t(w) + 7) / 8 : size_t(w) * channels * bytes;
    // Dividing avoids overflow in row * h. A P6 of 10x4 with one-byte samples has rows of 30
    // bytes: 119 bytes left give 3 rows and are refused, 120 pass.
    if (r.remaining() / row < h)
      throw bad_input(
          format_text("PPM: file truncated (%zu bytes of pixel data, %zu needed)", r.remaining(), row * h));
  }

  if (text) {
    // Plain bitmaps take a digit per pixel; other plain samples a digit and a separator.
    uint64_t n = uint64_t(w) * h * channels;
    // The last sample needs no separator, hence the - 1: three samples fit in 5 bytes, as in "1 2
    // 3".
    require_input(r.pos() + (kind == 1 ? n : 2 * n - 1), in.size(), "PPM", w, h);
  }
  picture pic;
  allocate(pic, w, h, colour, false, bytes, lim);
  for (uint32_t y = 0; y < h; y++) {
    uint8_t *out8 = pic.row(y);
    uint16_t *out16 = pic.row16(y);
    if (kind == 4) {
      const uint8_t *p = r.take((size_t(w) + 7) / 8);
      // The leftmost pixel is the highest bit, and a set bit is black. Pixel 10 is in byte 1,
      // shifted down by 5.
      for (uint32_t x = 0; x < w; x++) out8[x] = (p[x / 8] >> (7 - x % 8) & 1) ? 0 : 255;
      continue;
    }
    size_t n = size_t(w) * channels;
    const uint8_t *p = text ? nullptr : r.take(n * bytes);
    for (size_t i = 0; i < n; i++) {
      uint32_t v;
      if (kind == 1) {
        // Plain bitmaps may run their digits together.
        skip_space(r);
        uint8_t c = r.u8();
        if (c != '0' && c != '1') throw bad_input(format_text("PPM: bad bit at byte %zu", r.pos() - 1));
        // Inverted like the binary form: '0' becomes 1, the maximum, and so white.
        v = c == '0';
      } else if (text) {
        v = number(r, "sample");
      } else {
        v = bytes == 2 ? fl_get_be16(p + i * 2) : p[i];
      }
      if (v > max) throw bad_input(format_text("PPM: sample %u above the maximum value %u", v, max));
      v = scale_sample(v, max, out_max);
      if (bytes == 2)
        out16[i] = uint16_t(v);
      else
        out8[i] = uint8_t(v);
    }
  }
  return pic;
}

// Binary forms: the header and the samples. Text forms: at most 16 characters a sample, spaces included.
uint64_t need_ppm(bytes_in head) {
  byte_reader r(head);
  r.skip(2);
  int kind = head[1] - '0';
  bool bits = kind == 1 || kind == 4;
  uint64_t w = number(r, "width"), h = number(r, "height");
  uint64_t max = bits ? 1 : number(r, "maximum value");
  uint64_t samples = w * h * (kind == 3 || kind == 6 ? 3 : 1);
  if (kind <= 3) return r.pos() + samples * 16 + 4096;
  // The 1 is the white-space byte that number leaves unread. P4 rows are padded to whole bytes, so
  // 10x4 needs 8 bytes of pixels.
  return r.pos() + 1 + (kind == 4 ? (w + 7) / 8 * h : samples * (max > 255 ? 2 : 1));
}

}  // namespace pelk
