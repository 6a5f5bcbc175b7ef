// Float rows: a float source's rows handed out in the integer layouts, and rows of any image as floats.
#include <cstring>

#include "flib/bytes.h"
#include "flib/error.h"
#include "flib/image.h"
#include "image_internal.h"

using namespace fl_image_impl;

namespace {

// A float as the 16-bit value a native file of the picture holds: 0..1 scaled and rounded, beyond clamped.
inline uint16_t to16(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 1.0f) return 65535;
  return uint16_t(v * 65535.0f + 0.5f);
}

bool top_first(const fl_image *img) {
  return img->image_flags & FL_IMG_TOP_FIRST;
}

// The next row in delivery order, counted from the top.
int next_row_from_top(const fl_image *img) {
  return top_first(img) ? img->rows_delivered : int(img->header.height) - 1 - img->rows_delivered;
}

int start_float_rows(fl_image *img) {
  if (img->image_flags & FL_IMG_FINISHED) return fl_set_error(FL_AFTER_END);
  if (img->image_flags & FL_IMG_BANDS) return 0;
  compute_layout(img);
  try {
    img->float_row.assign(size_t(img->header.width) * 4, 0.0f);
    img->colour_band.assign(img->bytes_per_row, 0);
    if (img->header.channels & FL_CH_DEPTH) img->depth_band.assign(size_t(img->header.width) * 4, 0);
  } catch (const std::bad_alloc &) {
    return fl_set_error(FL_NO_MEMORY);
  }
  img->rows_delivered = 0;
  img->image_flags |= FL_IMG_TILES_OPEN | FL_IMG_BANDS;
  return 0;
}

void count_row(fl_image *img) {
  if (++img->rows_delivered >= int(img->header.height)) {
    img->image_flags |= FL_IMG_FINISHED;
    img->image_flags &= ~FL_IMG_TILES_OPEN;
  }
}

// One float row into the layout: default B, G, R, A; packed only the channels present (colour with alpha
// B, G, R, A; colour B, G, R; grey with alpha A, grey; grey alone grey); 16-bit values little-endian, 8-bit
// ones their high byte.
void pack_row(const fl_image *img, const float *in, uint8_t *out) {
  const uint32_t ch = img->header.channels;
  const bool packed = img->image_flags & FL_IMG_PACKED;
  const bool colour = ch & FL_CH_COLOUR, alpha = ch & FL_CH_ALPHA;
  const int mb = img->memory_bytes;
  uint16_t v[4];
  int n;
  for (uint32_t x = 0; x < img->header.width; x++, in += 4) {
    if (!packed) {
      v[0] = to16(in[2]), v[1] = to16(in[1]), v[2] = to16(in[0]), v[3] = alpha ? to16(in[3]) : 0xFFFF;
      n = 4;
    } else if (colour) {
      v[0] = to16(in[2]), v[1] = to16(in[1]), v[2] = to16(in[0]), v[3] = to16(in[3]);
      n = alpha ? 4 : 3;
    } else if (alpha) {
      v[0] = to16(in[3]), v[1] = to16(in[1]);
      n = 2;
    } else {
      v[0] = to16(in[1]);
      n = 1;
    }
    for (int k = 0; k < n; k++, out += mb) {
      if (mb == 2)
        fl_put_le16(out, v[k]);
      else
        *out = uint8_t(v[k] >> 8);
    }
  }
}

}  // namespace

namespace fl_image_impl {

int float_source_row(fl_image *img, uint8_t **colour, uint8_t **depth) {
  auto fail = [&](int e) {
    if (colour) *colour = nullptr;
    if (depth) *depth = nullptr;
    img->colour_row = img->depth_row = nullptr;
    return fl_set_error(e ? e : FL_INTERNAL);
  };
  if (int e = start_float_rows(img)) return fail(e);
  const bool want_depth = depth && !img->depth_band.empty();
  float *z = want_depth ? reinterpret_cast<float *>(img->depth_band.data()) : nullptr;
  if (int e = img->float_source->read_integer(next_row_from_top(img), img->float_row.data(), z,
                                              img->memory_bytes))
    return fail(e);
  if (colour) pack_row(img, img->float_row.data(), img->colour_band.data());
  img->colour_row = img->colour_band.data();
  img->depth_row = want_depth ? img->depth_band.data() : nullptr;
  if (colour) *colour = img->colour_row;
  if (depth) *depth = img->depth_row;
  count_row(img);
  return 0;
}

}  // namespace fl_image_impl

int fl_image_read_row_float(fl_image *img, float *rgba, float *depth) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (int e = fl_image_header(img)) return e;
  if (img->image_flags & FL_IMG_PACKED) return fl_set_error(FL_BAD_CALL);
  int width = int(img->header.width);
  if (img->float_source && !img->resampling) {
    if (int e = start_float_rows(img)) return e;
    float *out = rgba ? rgba : img->float_row.data();
    if (int e = img->float_source->read(next_row_from_top(img), out, depth)) return e;
    // Float pictures hold associated colour (OpenEXR's definition); a caller may ask for straight colour.
    if (rgba && img->alpha_delivery >= 0 && (img->header.channels & FL_CH_ALPHA))
      fl_alpha_convert_float(rgba, size_t(width), 4, 3, fl_image_impl::stored_alpha_mode(img),
                             img->alpha_delivery);
    if (depth && !(img->header.channels & FL_CH_DEPTH)) std::memset(depth, 0, size_t(width) * 4);
    count_row(img);
    return 0;
  }
  // Integer rows, widest first: a 16-bit file is read at 16 bits unless its rows have started.
  if (!img->resampling && img->header.bytes == 2 && !(img->image_flags & (FL_IMG_TILES_OPEN | FL_IMG_BANDS)))
    fl_image_set_depth(img, 2);
  if (img->resampling) img->resampling->get_size(&width, nullptr);
  const size_t row_bytes = fl_image_row_bytes(img);
  thread_local std::vector<uint8_t> buffer;
  buffer.resize(row_bytes);
  if (int e = fl_image_read_row(img, rgba ? buffer.data() : nullptr, depth)) return e;
  if (!rgba) return 0;
  const size_t bytes = width > 0 ? row_bytes / (size_t(width) * 4) : 1;
  const float scale = bytes == 2 ? 1.0f / 65535.0f : 1.0f / 255.0f;
  for (int x = 0; x < width; x++) {
    const uint8_t *p = buffer.data() + size_t(x) * 4 * bytes;
    for (int k = 0; k < 4; k++) {
      const uint32_t v = bytes == 2 ? fl_get_le16(p + 2 * k) : p[k];
      rgba[size_t(x) * 4 + size_t(k == 3 ? 3 : 2 - k)] = float(v) * scale;
    }
  }
  return 0;
}

bool fl_image_has_half_rows(fl_image *img) {
  if (!img || fl_image_header(img)) return false;
  return img->float_source && !img->resampling && !(img->image_flags & FL_IMG_PACKED) &&
         !(img->alpha_delivery >= 0 && (img->header.channels & FL_CH_ALPHA)) && img->float_source->halves();
}

int fl_image_read_row_half(fl_image *img, uint16_t *rgba, float *depth, int step) {
  if (!img || step < 1) return fl_set_error(FL_BAD_CALL);
  if (!fl_image_has_half_rows(img)) return fl_set_error(FL_BAD_CALL);
  if (int e = start_float_rows(img)) return e;
  if (int e = img->float_source->read_half(next_row_from_top(img), rgba, depth, step)) return fl_set_error(e);
  count_row(img);
  return 0;
}

int fl_image_is_float(fl_image *img) {
  if (!img || fl_image_header(img)) return 0;
  return img->float_source ? img->float_source->float_bits() : 0;
}

const fl_colour_note *fl_image_colour_note(fl_image *img) {
  return img && img->float_source ? img->float_source->colour_note() : nullptr;
}

const std::vector<std::string> *fl_image_notes(fl_image *img) {
  return img && img->float_source && !img->float_source->notes().empty() ? &img->float_source->notes()
                                                                         : nullptr;
}
