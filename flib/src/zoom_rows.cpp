// Resampled rows: the horizontal pass into the ring, the vertical pass into the output row, and nearest
// sampling.
#include <algorithm>
#include <cstring>
#include <utility>

#include "flib/bytes.h"
#include "flib/error.h"
#include "zoom_internal.h"

namespace fl_zoom_impl {

// Produces destination rows one per call, in order, by pulling source rows forward through the
// image's own reader. The filtered path resamples each source row across into a ring slot, then
// sums the ring rows that the destination row's span covers. The nearest path skips the ring and
// copies mapped pixels from the last source row it needs. Both share the row counters and output
// buffers in the fl_zoom, so rows cannot be asked for again or out of order.
int source_row(fl_zoom *z, uint8_t **colour, uint8_t **depth) {
  fl_image *img = z->source;
  // The image hands its rows to the resampler while one is attached; its own reader serves this call.
  // Filters mix neighbouring pixels, which is right only for associated colour.
  std::unique_ptr<fl_row_source> self = std::move(img->resampling);
  int asked = img->alpha_delivery;
  img->alpha_delivery = FL_ALPHA_ASSOCIATED;
  int e = fl_image_get_row(img, colour, depth);
  // Restored before the error is looked at, so a failed read also leaves the image with its own
  // alpha setting and its resampler attached.
  img->alpha_delivery = asked;
  img->resampling = std::move(self);
  return e;
}

namespace {

struct bytes8 {
  static int get(const uint8_t *p, int i) { return p[i]; }
  static constexpr int32_t single = 256;  // one pixel alone, in 8.8
  // A full weight of 16384 divided by 64 leaves 256 times the pixel, the same scale as single: 200
  // becomes 51200 either way. The rounding term is half the divisor.
  static constexpr int32_t round = 32, divisor = 64;
};
struct bytes16 {
  static int get(const uint8_t *p, int i) { return fl_get_le16(p + 2 * i); }
  static constexpr int32_t single = 1;
  static constexpr int32_t round = 8192, divisor = one;
};

int32_t to_int32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// One source row through the column spans into a ring slot: four values per destination pixel.
template <typename Px, typename Acc>
void horizontal(const span_set &cols, const uint8_t *src, int32_t *slot) {
  const int32_t *weights = cols.weights.data();
  for (const span &sp : cols.spans) {
    const int base = sp.first * 4;
    // A one-pixel span takes no weight from the table: make_spans may have stored none for it, so
    // its offset must not be relied on.
    if (sp.count == 1) {
      for (int c = 0; c < 4; c++) slot[c] = Px::get(src, base + c) * Px::single;
    } else {
      const int32_t *w = weights + sp.offset;
      Acc a0 = Px::round, a1 = Px::round, a2 = Px::round, a3 = Px::round;
      for (int j = 0; j < sp.count; j++) {
        const Acc wj = w[j];
        const int p = base + j * 4;
        a0 += wj * Px::get(src, p);
        a1 += wj * Px::get(src, p + 1);
        a2 += wj * Px::get(src, p + 2);
        a3 += wj * Px::get(src, p + 3);
      }
      // Held only to the int32 range, not to the pixel range: negative or overshooting values must
      // reach the vertical pass, where the other rows may still balance them.
      slot[0] = to_int32(a0 / Px::divisor);
      slot[1] = to_int32(a1 / Px::divisor);
      slot[2] = to_int32(a2 / Px::divisor);
      slot[3] = to_int32(a3 / Px::divisor);
    }
    slot += 4;
  }
}

void horizontal_depth(const span_set &cols, const uint8_t *src, float *slot) {
  auto value = [&](int i) {
    float f;
    // Copied bytewise because the row arrives as bytes, with no promise of float alignment.
    memcpy(&f, src + size_t(i) * 4, 4);
    return f;
  };
  for (const span &sp : cols.spans) {
    if (sp.count == 1) {
      *slot++ = value(sp.first);
      continue;
    }
    const int32_t *w = cols.weights.data() + sp.offset;
    float sum = 0;
    for (int j = 0; j < sp.count; j++) sum += float(w[j]) * value(sp.first + j);
    *slot++ = sum * (1.0f / one);
  }
}

void fill_slot(fl_zoom *z, int32_t *slot, float *dslot, const uint8_t *colour, const uint8_t *depth) {
  const size_t n = size_t(z->dest_w);
  // A plane that was not asked for, or that the image did not supply, enters the ring as zeros, so
  // no values from the slot's previous row remain.
  if (!colour)
    std::fill(slot, slot + n * 4, 0);
  else if (z->mode == 3)
    z->wide ? horizontal<bytes16, int64_t>(z->columns, colour, slot)
            : horizontal<bytes16, int32_t>(z->columns, colour, slot);
  else
    z->wide ? horizontal<bytes8, int64_t>(z->columns, colour, slot)
            : horizontal<bytes8, int32_t>(z->columns, colour, slot);
  if (!depth)
    std::fill(dslot, dslot + n, 0.0f);
  else
    horizontal_depth(z->columns, depth, dslot);
}

// The weighted sum of the span's ring rows, for every channel of the destination row.
template <typename Acc>
void vertical(fl_zoom *z, const span &sp, const int32_t *weights, bool single) {
  const size_t n = size_t(z->dest_w) * 4;
  const bool wide_out = z->mode != 0;
  // 8-bit values widened to 16 bits are v * 257, as in reading without resampling: the sum (8.8 times
  // 14-bit weights) is scaled by 257 / 256 before the 16-bit result is taken.
  const bool widen = z->mode == 2;
  // Half of the final divisor, for rounding: 8192 before a shift by 14, 0x200000 before a shift by
  // 22. Widened output adds its half after the scaling instead.
  const Acc start = widen ? 0 : wide_out ? 8192 : 0x200000;
  // Ring slots of the span's rows, oldest first.
  const int32_t *rows[64];
  std::vector<const int32_t *> many;
  const int32_t **slots = rows;
  if (sp.count > 64) many.resize(size_t(sp.count)), slots = many.data();
  for (int j = 0; j < sp.count; j++) {
    // The oldest slot holds source row rows_read - ring_size. With 4 slots and 10 rows read they
    // hold rows 6 to 9, so row 7 is at 7 + 4 - 10 = 1. The ring must be at least as long as the
    // span, or r goes negative.
    int r = sp.first + j + z->ring_size - z->rows_read;  // position from the oldest slot
    int s = (z->ring_head + r) % z->ring_size;
    slots[j] = z->ring_colour.data() + size_t(s) * n;
  }
  uint8_t *out = z->out_colour.data();
  // Clamping is dropped only when both axes have noclip set. Without it the byte cast wraps, so a
  // result of 256 would come out as 0.
  const bool clip = !(z->active_x->noclip && z->active_y->noclip);
  for (size_t i = 0; i < n; i++) {
    Acc a = start;
    if (single)
      a += Acc(one) * slots[0][i];
    else
      for (int j = 0; j < sp.count; j++) a += Acc(weights[j]) * slots[j][i];
    if (widen) {
      // The product is taken in 64 bits, as 257 times the sum does not fit in 32. A plain 255
      // arrives as 255 << 22 and leaves as 65535.
      int64_t v = a < 0 ? 0 : (int64_t(a) * 257 + 0x200000) >> 22;
      fl_put_le16(out + 2 * i, uint16_t(v > 65535 ? 65535 : v));
    } else if (wide_out) {
      int v = a < 0 ? 0 : a > 0x3FFFC000 ? 65535 : int(a >> 14);
      fl_put_le16(out + 2 * i, uint16_t(v));
    } else if (clip) {
      out[i] = uint8_t(a < 0 ? 0 : a > 0x3FFFC000 ? 255 : int(a >> 22));
    } else {
      out[i] = uint8_t(a >> 22);
    }
  }
}

void vertical_depth(fl_zoom *z, const span &sp, const int32_t *weights, bool single) {
  const size_t n = size_t(z->dest_w);
  auto slot = [&](int j) {
    int r = sp.first + j + z->ring_size - z->rows_read;
    return z->ring_depth.data() + size_t((z->ring_head + r) % z->ring_size) * n;
  };
  if (single) {
    memcpy(z->out_depth.data(), slot(0), n * sizeof(float));
    return;
  }
  // Rows are added one after another into the output itself, so it must start at zero, and the
  // weights' scale is divided out once at the end.
  std::fill(z->out_depth.begin(), z->out_depth.end(), 0.0f);
  for (int j = 0; j < sp.count; j++) {
    const float *s = slot(j);
    const float w = float(weights[j]);
    for (size_t i = 0; i < n; i++) z->out_depth[i] += w * s[i];
  }
  for (float &v : z->out_depth) v *= 1.0f / one;
}

// The pointers lead into buffers that the next row overwrites, so a caller must use or copy a row
// before asking for another.
void hand_out(fl_zoom *z, uint8_t **colour, uint8_t **depth) {
  if (colour) *colour = z->out_colour.data();
  if (depth) *depth = z->out_has_depth ? reinterpret_cast<uint8_t *>(z->out_depth.data()) : nullptr;
}

// Clears the caller's pointers so that a failed call cannot be mistaken for the previous row; an
// error code of 0 is reported as FL_INTERNAL.
int fail(uint8_t **colour, uint8_t **depth, int e) {
  if (colour) *colour = nullptr;
  if (depth) *depth = nullptr;
  return fl_set_error(e ? e : FL_INTERNAL);
}

}  // namespace

int filtered_row(fl_zoom *z, uint8_t **colour, uint8_t **depth) {
  if (z->rows_given >= z->dest_h) return fail(colour, depth, FL_AFTER_END);
  const span &sp = z->rows.spans[size_t(z->rows_given)];
  const size_t n = size_t(z->dest_w);
  // Reads on until the span's last row is in the ring. A span of 3 rows from row 6 needs rows_read
  // to reach 9; rows shared with the previous span are already there and are not read again.
  while (z->rows_read <= sp.first + sp.count - 1) {
    // The oldest slot becomes the newest.
    int newest = z->ring_head;
    z->ring_head = (z->ring_head + 1) % z->ring_size;
    uint8_t *c = nullptr, *d = nullptr;
    if (int e = source_row(z, colour ? &c : nullptr, depth ? &d : nullptr)) return fail(colour, depth, e);
    fill_slot(z, z->ring_colour.data() + size_t(newest) * n * 4, z->ring_depth.data() + size_t(newest) * n, c,
              d);
    z->rows_read++;
  }
  const int32_t *w = z->rows.weights.data() + sp.offset;
  const bool single = sp.count == 1;
  if (colour) z->wide ? vertical<int64_t>(z, sp, w, single) : vertical<int32_t>(z, sp, w, single);
  z->out_has_depth = depth && (z->source->header.channels & FL_CH_DEPTH);
  if (z->out_has_depth) vertical_depth(z, sp, w, single);
  z->rows_given++;
  hand_out(z, colour, depth);
  return 0;
}

int nearest_row(fl_zoom *z, uint8_t **colour, uint8_t **depth) {
  if (z->rows_given >= z->dest_h) return fail(colour, depth, FL_AFTER_END);
  const double sy = z->source_h, ny = z->dest_h;
  const int wanted = z->next_source_row;
  // Works out the row after this one in advance. For 4 source rows, 8 destination rows and phase
  // 0.5, the first call gives 1.5 / 8 * 4 = 0.75, so the second output row uses source row 0
  // again.
  z->next_source_row = int((double(z->phase_y) + z->rows_given + 1) / ny * sy);
  // A repeated source row needs no work: the output buffers still hold it, converted, from the
  // previous call.
  if (wanted == z->last_row_read) {
    z->rows_given++;
    hand_out(z, colour, depth);
    return 0;
  }
  uint8_t *c = nullptr, *d = nullptr;
  // Rows between the last one used and the wanted one are read and dropped, since the source is
  // only read forwards.
  while (z->last_row_read < wanted) {
    if (int e = source_row(z, colour ? &c : nullptr, depth ? &d : nullptr)) return fail(colour, depth, e);
    z->last_row_read++;
  }
  z->rows_given++;
  const size_t n = size_t(z->dest_w);
  uint8_t *out = z->out_colour.data();
  if (colour && !c) {
    std::fill(z->out_colour.begin(), z->out_colour.end(), 0);
  } else if (colour) {
    const int32_t *map = z->column_map.data();
    switch (z->mode) {
      case 0:
        for (size_t i = 0; i < n; i++) memcpy(out + i * 4, c + size_t(map[i]) * 4, 4);
        break;
      case 2:
        // Multiplying by 257 repeats the byte in both halves, so 0xAB becomes 0xABAB and 255
        // reaches 65535.
        for (size_t i = 0; i < n; i++)
          for (int ch = 0; ch < 4; ch++)
            fl_put_le16(out + i * 8 + size_t(ch) * 2, uint16_t(c[size_t(map[i]) * 4 + size_t(ch)] * 257));
        break;
      default:
        for (size_t i = 0; i < n; i++) memcpy(out + i * 8, c + size_t(map[i]) * 8, 8);
        break;
    }
  }
  z->out_has_depth = d != nullptr;
  if (d)
    for (size_t i = 0; i < n; i++) memcpy(&z->out_depth[i], d + size_t(z->column_map[i]) * 4, 4);
  hand_out(z, colour, depth);
  return 0;
}

}  // namespace fl_zoom_impl
