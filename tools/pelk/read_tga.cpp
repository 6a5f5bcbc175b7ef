// Targa reader: types 1, 2, 3 and their run-length forms 9, 10, 11; 8, 15, 16, 24 and 32 bits; either origin.
#include <cstring>
#include <vector>

#include "byte_reader.h"
#include "readers.h"

namespace pelk {

namespace {

struct tga_header {
  uint8_t id_length, map_type, type;
  uint16_t map_first, map_length;
  uint8_t map_bits;
  uint16_t x_origin, y_origin, width, height;
  uint8_t bits, descriptor;
};

tga_header parse_header(byte_reader &r) {
  tga_header h;
  h.id_length = r.u8();
  h.map_type = r.u8();
  h.type = r.u8();
  h.map_first = r.le16();
  h.map_length = r.le16();
  h.map_bits = r.u8();
  h.x_origin = r.le16();
  h.y_origin = r.le16();
  h.width = r.le16();
  h.height = r.le16();
  h.bits = r.u8();
  h.descriptor = r.u8();
  return h;
}

bool mapped(int type) {
  return type == 1 || type == 9;
}
bool grey(int type) {
  return type == 3 || type == 11;
}
bool known_type(int type) {
  return (type >= 1 && type <= 3) || (type >= 9 && type <= 11);
}

// Colour pixel of 15/16/24/32 bits (B, G, R[, A] or 5-5-5 with an attribute bit) into R, G, B, A.
void colour_of(const uint8_t *p, int bits, uint8_t out[4]) {
  if (bits <= 16) {
    uint16_t v = fl_get_le16(p);
    auto five = [](unsigned c) { return uint8_t(c << 3 | c >> 2); };
    out[0] = five(v >> 10 & 31), out[1] = five(v >> 5 & 31), out[2] = five(v & 31);
    out[3] = (v & 0x8000) ? 255 : 0;
  } else {
    out[0] = p[2], out[1] = p[1], out[2] = p[0];
    out[3] = bits == 32 ? p[3] : 255;
  }
}

// Whether the file lets its attribute bits be alpha: yes, unless a version 2 extension area says in its
// attributes type that they are none, undefined or to be ignored (only 3, alpha, and 4, premultiplied alpha,
// are alpha).
// Colour is straight unless the type says premultiplied.
constexpr int attributes_alpha = 3, attributes_premultiplied = 4;

// The attributes type of a version 2 extension area, or -1 without one.
int attributes_type(bytes_in in) {
  static const char signature[] = "TRUEVISION-XFILE.";
  const size_t footer = 26, extension_size = 495;
  if (in.size() < 18 + footer || std::memcmp(in.data() + in.size() - 18, signature, 18) != 0) return -1;
  uint32_t at = fl_get_le32(in.data() + in.size() - footer);
  if (at == 0 || at > in.size() - footer || in.size() - footer - at < extension_size) return -1;
  if (fl_get_le16(in.data() + at) < extension_size) return -1;
  return in[at + extension_size - 1];
}

bool attributes_are_alpha(bytes_in in) {
  int type = attributes_type(in);
  return type < 0 || type == attributes_alpha || type == attributes_premultiplied;
}

}  // namespace

bool is_tga(bytes_in in) {
  if (in.size() < 18) return false;
  byte_reader r(in);
  tga_header h = parse_header(r);
  if (!known_type(h.type) || h.map_type > 1 || h.width == 0 || h.height == 0) return false;
  if (mapped(h.type)) return h.map_type == 1 && (h.bits == 8 || h.bits == 16);
  if (grey(h.type)) return h.bits == 8 || h.bits == 16;
  return h.bits == 15 || h.bits == 16 || h.bits == 24 || h.bits == 32;
}

picture read_tga(bytes_in in, const limits &lim) {
  byte_reader r(in);
  tga_header h = parse_header(r);
  if (!known_type(h.type)) throw bad_input(format_text("Targa: image type %d not supported", h.type));
  if (h.map_type > 1) throw bad_input(format_text("Targa: bad colour map type %d", h.map_type));
  r.skip(h.id_length);

  int alpha_bits = attributes_are_alpha(in) ? h.descriptor & 0x0F : 0;
  std::vector<uint8_t> palette;  // R, G, B, A per entry
  bool map_alpha = false;
  if (h.map_type == 1) {
    int eb = h.map_bits;
    if (eb != 15 && eb != 16 && eb != 24 && eb != 32)
      throw bad_input(format_text("Targa: colour map entries of %d bits not supported", eb));
    int size = (eb + 7) / 8;
    const uint8_t *p = r.take(size_t(h.map_length) * size);
    palette.resize(size_t(h.map_length) * 4);
    for (size_t i = 0; i < h.map_length; i++) colour_of(p + i * size, eb, &palette[i * 4]);
    map_alpha = alpha_bits > 0 && (eb == 32 || eb == 16);
  }

  int bits = h.bits;
  bool is_mapped = mapped(h.type), is_grey = grey(h.type);
  if (is_mapped && h.map_type != 1) throw bad_input("Targa: colour-mapped image without a colour map");
  if (is_mapped ? bits != 8 && bits != 16
      : is_grey ? bits != 8 && bits != 16
                : bits != 15 && bits != 16 && bits != 24 && bits != 32)
    throw bad_input(format_text("Targa: %d bits per pixel not supported for type %d", bits, h.type));
  // The fourth byte of a 32-bit pixel is very often a real matte although the descriptor or the extension
  // area says otherwise, and other readers use it: it is alpha unless it is zero in every pixel (then the
  // picture is opaque, below). 16-bit pixels follow their attribute bits.
  bool alpha = is_mapped ? map_alpha : bits == 32 || (alpha_bits > 0 && bits == 16);
  size_t in_size = size_t(bits + 7) / 8;
  uint64_t total = uint64_t(h.width) * h.height;
  // Raw pixels, or at least one packet of a byte and a pixel per 128 pixels.
  require_input(r.pos() + (h.type < 9 ? total * in_size : (total + 127) / 128 * (1 + in_size)), in.size(),
                "Targa", h.width, h.height);
  picture pic;
  allocate(pic, h.width, h.height, !is_grey, alpha, 1, lim);
  pic.straight = attributes_type(in) != attributes_premultiplied;
  pic.origin_x = h.x_origin;
  pic.origin_y = h.y_origin;

  size_t out_size = pic.pixel_bytes();
  bool top_first = h.descriptor & 0x20, right_to_left = h.descriptor & 0x10;
  auto put = [&](const uint8_t *p, size_t i) {
    uint32_t y = uint32_t(i / h.width), x = uint32_t(i % h.width);
    if (!top_first) y = h.height - 1 - y;
    if (right_to_left) x = h.width - 1 - x;
    uint8_t *out = pic.row(y) + x * out_size;
    if (is_grey) {
      out[0] = p[0];
      if (alpha) out[1] = p[1];
      return;
    }
    uint8_t c[4];
    if (is_mapped) {
      unsigned index = bits == 8 ? p[0] : fl_get_le16(p);
      if (index < h.map_first || index - h.map_first >= h.map_length)
        throw bad_input(format_text("Targa: colour index %u outside the colour map", index));
      std::memcpy(c, &palette[(index - h.map_first) * 4], 4);
    } else {
      colour_of(p, bits, c);
    }
    std::memcpy(out, c, out_size);
  };

  if (h.type < 9) {
    const uint8_t *p = r.take(total * in_size);
    for (size_t i = 0; i < total; i++) put(p + i * in_size, i);
    drop_alpha_if_clear(pic);
    return pic;
  }
  // Packets may run on from one row into the next.
  for (size_t i = 0; i < total;) {
    uint8_t head = r.u8();
    size_t n = (head & 0x7F) + 1u;
    if (n > total - i) throw bad_input("Targa: a run-length packet runs past the end of the image");
    if (head & 0x80) {
      const uint8_t *p = r.take(in_size);
      for (size_t k = 0; k < n; k++) put(p, i++);
    } else {
      const uint8_t *p = r.take(n * in_size);
      for (size_t k = 0; k < n; k++) put(p + k * in_size, i++);
    }
  }
  drop_alpha_if_clear(pic);
  return pic;
}

// Header, identification, colour map, pixels at worst one packet byte each, and the extension area with the
// footer that finds it.
uint64_t need_tga(bytes_in head) {
  byte_reader r(head);
  tga_header h = parse_header(r);
  uint64_t map = uint64_t(h.map_length) * ((h.map_bits + 7u) / 8);
  uint64_t pixel = (h.bits + 7u) / 8;
  return 18 + h.id_length + map + uint64_t(h.width) * h.height * (pixel + 1) + 26 + 495 + 4096;
}

}  // namespace pelk
