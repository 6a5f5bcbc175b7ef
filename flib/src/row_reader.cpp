// The row reader of the native image file: tiles in any order decoded into bands and handed out row by row.
//
// Rows are counted in delivery order (from the bottom, or from the top when the image is read
// rows-top-first). For each plane the reader keeps, per column, the first delivery row not yet decoded: a
// tile is decoded only when it begins exactly there, so tiles outside the picture, overlapping tiles and gaps
// are caught before any byte is written, and carried-over rows of taller tiles fall out of the same numbers.
#include <algorithm>
#include <bit>
#include <cstring>

#include "flib/bytes.h"
#include "flib/chunk.h"
#include "flib/codec.h"
#include "flib/error.h"
#include "flib/image.h"
#include "image_internal.h"

using namespace fl_image_impl;

namespace {

constexpr int unknown_band = 65535;
// The built-in codecs give at most this many bytes of pixels per coded byte (an RLE run packet: 2 -> 128).
constexpr int64_t max_expansion = 128;

bool top_first(const fl_image *img) {
  return img->image_flags & FL_IMG_TOP_FIRST;
}

struct tile_bounds {
  int x1, y1, x2, y2;
  bool depth;
};

// First and last delivery row of a tile.
int first_row(const fl_image *img, const tile_bounds &t) {
  return top_first(img) ? int(img->header.height) - 1 - t.y2 : t.y1;
}
int last_row(const fl_image *img, const tile_bounds &t) {
  return top_first(img) ? int(img->header.height) - 1 - t.y1 : t.y2;
}

// Bytes a tile's coded data may take at most: its raw size (coders fall back to raw when coding does not
// pay).
int64_t raw_tile_bytes(const fl_image *img, const tile_bounds &t) {
  int64_t pixels = int64_t(t.x2 - t.x1 + 1) * (t.y2 - t.y1 + 1);
  if (t.depth) return pixels * 4;
  return pixels * std::popcount(img->mask) * img->header.bytes;
}

// Checks a tile's bounds and coded size against the header before anything is kept or decoded.
int check_tile(fl_image *img, const tile_bounds &t, int64_t coded) {
  if (t.x2 < t.x1 || t.y2 < t.y1 || t.x2 >= int(img->header.width) || t.y2 >= int(img->header.height))
    return fl_set_error(FL_BAD_STRUCTURE);
  // A header too short to count its tiles says 0: then only the stream's length bounds the list.
  int &met = t.depth ? img->depth_tiles : img->colour_tiles;
  if (++met > int(img->header.tiles) && img->header.tiles) return fl_set_error(FL_BAD_STRUCTURE);
  int64_t raw = raw_tile_bytes(img, t);
  if (coded > raw) return fl_set_error(FL_BAD_COMPRESSION);
  bool builtin = t.depth || img->header.compression <= FL_CODEC_QR4;
  if (builtin && raw > coded * max_expansion) return fl_set_error(FL_BAD_COMPRESSION);
  return 0;
}

// Makes the band buffers hold at least `rows` rows, keeping the rows already decoded: at the start of the
// buffers, or at their end when reading rows-top-first.
int ensure_rows(fl_image *img, int rows) {
  if (rows <= img->rows_allocated) return 0;
  // Rows held must all be delivered some day, and every pixel of them needs coded bytes in the stream: with
  // the built-in codecs a stream of known length cannot fill more than this, whatever its tiles claim.
  if (img->limit != FL_UNKNOWN && img->header.compression <= FL_CODEC_QR4 &&
      int64_t(rows) * img->header.width > max_expansion * std::max<int64_t>(img->limit, 1))
    return fl_set_error(FL_BAD_STRUCTURE);
  size_t depth_row = size_t(img->header.width) * 4;
  bool top = top_first(img);
  auto grow = [&](std::vector<uint8_t> &band, size_t row_bytes) {
    if (band.empty() && img->rows_allocated == 0) {
      band.assign(size_t(rows) * row_bytes, 0);
      return;
    }
    std::vector<uint8_t> bigger(size_t(rows) * row_bytes, 0);
    size_t at = top ? size_t(rows - img->rows_allocated) * row_bytes : 0;
    std::copy(band.begin(), band.end(), bigger.begin() + long(at));
    band.swap(bigger);
  };
  try {
    if (img->bytes_per_row) grow(img->colour_band, img->bytes_per_row);
    if (img->header.channels & FL_CH_DEPTH) grow(img->depth_band, depth_row);
  } catch (const std::bad_alloc &) {
    return fl_set_error(FL_NO_MEMORY);
  }
  img->rows_allocated = rows;
  return 0;
}

// Slot of the band buffers that holds the k-th row of the band in delivery order.
int slot_of(const fl_image *img, int k) {
  return top_first(img) ? img->rows_allocated - 1 - k : k;
}

// Gives the channels the file lacks their values (default layout), over the pixels of one decoded tile.
void fill_missing(fl_image *img, uint8_t *first, int w, int h) {
  uint32_t ch = img->header.channels;
  bool alpha = ch & FL_CH_ALPHA;
  bool none = ch & FL_CH_NO_COLOUR;
  bool grey = !none && !(ch & FL_CH_COLOUR);
  if (!none && !grey && alpha) return;
  int mb = img->memory_bytes;
  size_t px = size_t(img->bytes_per_pixel);
  for (int r = 0; r < h; r++) {
    uint8_t *p = first + size_t(r) * img->bytes_per_row;
    for (int x = 0; x < w; x++, p += px) {
      if (none) {
        memset(p, 0, size_t(alpha ? 3 : 4) * size_t(mb));
        continue;
      }
      if (grey) {
        memcpy(p, p + mb, size_t(mb));           // B := G
        memcpy(p + 2 * mb, p + mb, size_t(mb));  // R := G
      }
      if (!alpha) memset(p + 3 * mb, 0xFF, size_t(mb));
    }
  }
}

// Decodes one tile that begins at the band's first row into the band buffers.
int decode_tile(fl_image *img, const tile_bounds &t, const uint8_t *coded, int64_t size) {
  int band_start = img->rows_delivered;
  std::vector<uint32_t> &next = t.depth ? img->depth_next : img->colour_next;
  for (int x = t.x1; x <= t.x2; x++)
    if (next[size_t(x)] > uint32_t(band_start))
      return fl_set_error(FL_BAD_STRUCTURE);  // overlaps decoded rows
  int w = t.x2 - t.x1 + 1, h = t.y2 - t.y1 + 1;
  if (int e = ensure_rows(img, h)) return e;
  int slot = top_first(img) ? img->rows_allocated - h : 0;
  int width = int(img->header.width);
  if (t.depth) {
    fl_codec_params p{w, h, 4, 1, 1, width, 0, size_t(size)};
    uint8_t *at = img->depth_band.data() + (size_t(slot) * size_t(width) + size_t(t.x1)) * 4;
    if (fl_codec_decode(FL_CODEC_RLE, at, coded, &p) == 0)
      return fl_get_error() ? fl_get_error() : fl_set_error(FL_BAD_COMPRESSION);
    img->depth_done += w;
  } else {
    int high_only = img->header.bytes == 2 && img->memory_bytes == 1;
    fl_codec_params p{w,     h,         img->header.bytes, img->mask, img->channels_per_pixel,
                      width, high_only, size_t(size)};
    uint8_t *at = img->colour_band.data() + size_t(slot) * img->bytes_per_row +
                  size_t(t.x1) * size_t(img->bytes_per_pixel);
    if (fl_codec_decode(img->header.compression, at, coded, &p) == 0)
      return fl_get_error() ? fl_get_error() : fl_set_error(FL_BAD_COMPRESSION);
    if (!(img->image_flags & FL_IMG_PACKED)) fill_missing(img, at, w, h);
    img->colour_done += w;
  }
  for (int x = t.x1; x <= t.x2; x++) next[size_t(x)] = uint32_t(band_start + h);
  img->rows_available = std::max(img->rows_available, h);
  img->band_height = std::min(img->band_height, h);
  return 0;
}

// Decodes a tile kept earlier: from its copy, or from the stream at its offset (which is then left as it
// was).
int decode_pending(fl_image *img, const fl_pending_tile &pt) {
  tile_bounds t{pt.x1, pt.y1, pt.x2, pt.y2, pt.depth};
  if (!pt.copy.empty() || pt.size == 0) return decode_tile(img, t, pt.copy.data(), pt.size);
  int64_t back = fl_tell(img);
  if (int e = fl_seek(img, pt.offset, 0)) return e;
  const auto *data = static_cast<const uint8_t *>(fl_view(img, pt.size));
  int e = data ? decode_tile(img, t, data, pt.size)
               : (fl_get_error() ? fl_get_error() : fl_set_error(FL_INCOMPLETE));
  int s = fl_seek(img, back, 0);
  return e ? e : s;
}

bool colour_wanted(const fl_image *img, bool asked) {
  return asked && img->mask != 0 && img->bytes_per_row;
}
bool depth_wanted(const fl_image *img, bool asked) {
  return asked && (img->header.channels & FL_CH_DEPTH);
}

// Skips the current chunk at the tile level, entering and leaving it when it is a group.
int skip_entry(fl_image *img, int status) {
  if (status != FL_GROUP_READ) return fl_skip(img);
  uint32_t id, type;
  if (int e = fl_enter_group(img, &id, &type)) return e;
  return fl_leave_group(img);
}

// Reads one tile chunk whose header is held: decodes it now when it begins the band, else keeps it.
int take_tile(fl_image *img, bool depth, int32_t size) {
  if (size < 8) return fl_set_error(FL_BAD_STRUCTURE);
  uint8_t b[8];
  if (fl_read_data(img, b, 8) != 8) return fl_get_error() ? fl_get_error() : fl_set_error(FL_INCOMPLETE);
  tile_bounds t{fl_get_be16(b), fl_get_be16(b + 2), fl_get_be16(b + 4), fl_get_be16(b + 6), depth};
  int64_t coded = int64_t(size) - 8;
  if (int e = check_tile(img, t, coded)) return e;
  int band_start = img->rows_delivered;
  int first = first_row(img, t), last = last_row(img, t);
  if (last < band_start) return fl_skip(img);  // rows already delivered by other tiles
  if (first < band_start) return fl_set_error(FL_BAD_STRUCTURE);
  bool memory = img->flags() & FL_F_MEMORY;
  bool sequential = img->flags() & FL_F_SEQUENTIAL;
  if (first == band_start) {
    if (memory) {
      // In place: the chunk layer moves past the data, then the decoder reads it from the buffer.
      int64_t at = fl_tell(img);
      if (int e = fl_skip(img)) return e;
      fl_pending_tile pt{
          uint16_t(t.x1), uint16_t(t.y1), uint16_t(t.x2), uint16_t(t.y2), depth, at, coded, {}};
      return decode_pending(img, pt);
    }
    if (int e = read_chunk_bytes(img, coded, img->tile_data)) return e;
    if (int e = fl_skip(img)) return e;
    return decode_tile(img, t, img->tile_data.data(), coded);
  }
  fl_pending_tile pt{uint16_t(t.x1), uint16_t(t.y1), uint16_t(t.x2), uint16_t(t.y2),
                     depth,          fl_tell(img),   coded,          {}};
  if (sequential) {
    // Copies held at once never exceed what the picture itself could need without overlapping tiles.
    int64_t per_pixel =
        std::popcount(img->mask) * img->header.bytes + ((img->header.channels & FL_CH_DEPTH) ? 4 : 0);
    int64_t bound = int64_t(img->header.width) * img->header.height * per_pixel;
    if (img->pending_bytes + coded > bound) return fl_set_error(FL_BAD_STRUCTURE);
    if (int e = read_chunk_bytes(img, coded, pt.copy)) return e;
    img->pending_bytes += coded;
  }
  if (int e = fl_skip(img)) return e;
  try {
    img->pending.push_back(std::move(pt));
  } catch (const std::bad_alloc &) {
    return fl_set_error(FL_NO_MEMORY);
  }
  return 0;
}

int open_tiles(fl_image *img) {
  if (int e = fl_image_header(img)) return e;
  uint32_t id;
  int32_t size;
  for (;;) {
    int st = fl_next(img, &id, &size);
    if (st == 0) {
      if (int e = fl_skip(img)) return e;
      continue;
    }
    if (st == FL_GROUP_READ) break;
    if (st == 1) return fl_set_error(FL_BAD_STRUCTURE);
    return st;
  }
  // Only a FORM-family group of type TBMP holds tiles.
  uint32_t type;
  if (int e = fl_enter_group(img, &id, &type)) return e;
  if (type != FL_ID_TBMP || (id != FL_ID("FOR4") && id != FL_ID("FOR8") && id != FL_ID("FORM")))
    return fl_set_error(FL_BAD_STRUCTURE);
  compute_layout(img);
  try {
    img->colour_next.assign(img->header.width, 0);
    img->depth_next.assign(img->header.width, 0);
  } catch (const std::bad_alloc &) {
    return fl_set_error(FL_NO_MEMORY);
  }
  img->rows_delivered = img->rows_left = img->band_height = img->rows_available = 0;
  img->image_flags |= FL_IMG_TILES_OPEN | FL_IMG_BANDS;
  return 0;
}

// Counts the columns a plane already covers at the band's first row and lowers the band height to them.
int carried_columns(fl_image *img, const std::vector<uint32_t> &next) {
  int done = 0;
  uint32_t start = uint32_t(img->rows_delivered);
  for (uint32_t n : next) {
    if (n > start) {
      done++;
      img->band_height = std::min(img->band_height, int(n - start));
    }
  }
  return done;
}

int assemble_band(fl_image *img, bool want_colour, bool want_depth) {
  // Rows decoded beyond the previous band move to its first slots.
  if (img->band_height > 0) {
    int prev = img->band_height, keep = img->rows_available - prev;
    if (keep > 0) {
      size_t depth_row = size_t(img->header.width) * 4;
      auto move = [&](std::vector<uint8_t> &band, size_t row_bytes) {
        if (band.empty()) return;
        if (top_first(img)) {
          size_t from = size_t(img->rows_allocated - img->rows_available) * row_bytes;
          memmove(band.data() + from + size_t(prev) * row_bytes, band.data() + from,
                  size_t(keep) * row_bytes);
        } else {
          memmove(band.data(), band.data() + size_t(prev) * row_bytes, size_t(keep) * row_bytes);
        }
      };
      move(img->colour_band, img->bytes_per_row);
      move(img->depth_band, depth_row);
    }
    img->rows_available = std::max(keep, 0);
  }
  int width = int(img->header.width);
  img->band_height = unknown_band;
  img->colour_done = want_colour ? carried_columns(img, img->colour_next) : width;
  img->depth_done = want_depth ? carried_columns(img, img->depth_next) : width;

  // Tiles met earlier: those whose rows are all delivered go, those that begin this band are decoded.
  int start = img->rows_delivered;
  for (size_t i = 0; i < img->pending.size();) {
    fl_pending_tile &pt = img->pending[i];
    tile_bounds t{pt.x1, pt.y1, pt.x2, pt.y2, pt.depth};
    int first = first_row(img, t), last = last_row(img, t);
    bool wanted = pt.depth ? want_depth : want_colour;
    if (last < start || (wanted && first <= start)) {
      if (wanted && last >= start) {
        if (first < start) return fl_set_error(FL_BAD_STRUCTURE);
        if (int e = decode_pending(img, pt)) return e;
      }
      img->pending_bytes -= int64_t(pt.copy.size());
      img->pending.erase(img->pending.begin() + long(i));
      continue;
    }
    i++;
  }

  // Then the tiles of the file, until every column of the planes asked for is covered.
  while (img->colour_done < width || img->depth_done < width) {
    uint32_t id;
    int32_t size;
    int st = fl_next(img, &id, &size);
    if (st != 0 && st != FL_GROUP_READ) return fl_set_error(FL_AFTER_END);
    bool colour = st == 0 && id == FL_ID_RGBA && want_colour;
    bool depth = st == 0 && id == FL_ID_ZBUF && want_depth;
    int e = (colour || depth) ? take_tile(img, depth, size) : skip_entry(img, st);
    if (e) return e;
  }

  int remaining = int(img->header.height) - start;
  if (img->band_height == unknown_band) img->band_height = std::max(1, std::min(img->rows_allocated, 64));
  img->band_height = std::min(img->band_height, remaining);
  if (int e = ensure_rows(img, img->band_height)) return e;
  // An image without any coded colour still hands out rows: zeros.
  if (!img->colour_band.empty() && img->mask == 0)
    std::fill(img->colour_band.begin(), img->colour_band.end(), 0);
  img->rows_available = std::max(img->rows_available, img->band_height);
  img->rows_left = img->band_height;
  return 0;
}

int fail_row(fl_image *img, uint8_t **colour, uint8_t **depth, int e) {
  if (colour) *colour = nullptr;
  if (depth) *depth = nullptr;
  img->colour_row = img->depth_row = nullptr;
  return fl_set_error(e ? e : FL_INTERNAL);
}

// The next row as the file (or the resampler) has it.
int next_row(fl_image *img, uint8_t **colour, uint8_t **depth) {
  if (img->resampling) return img->resampling->get_row(colour, depth);
  if (!(img->image_flags & FL_IMG_READING)) return fail_row(img, colour, depth, FL_BAD_MODE);
  if (img->float_source) return float_source_row(img, colour, depth);
  if (img->image_flags & FL_IMG_FINISHED) return fail_row(img, colour, depth, FL_AFTER_END);
  if (!(img->image_flags & FL_IMG_TILES_OPEN))
    if (int e = open_tiles(img)) return fail_row(img, colour, depth, e);

  bool want_colour = colour_wanted(img, colour != nullptr), want_depth = depth_wanted(img, depth != nullptr);
  if (img->rows_left == 0)
    if (int e = assemble_band(img, want_colour, want_depth)) return fail_row(img, colour, depth, e);

  int k = img->band_height - img->rows_left;
  int slot = slot_of(img, k);
  img->colour_row =
      img->colour_band.empty() ? nullptr : img->colour_band.data() + size_t(slot) * img->bytes_per_row;
  img->depth_row = img->depth_band.empty()
                       ? nullptr
                       : img->depth_band.data() + size_t(slot) * size_t(img->header.width) * 4;
  if (colour) *colour = img->colour_row;
  if (depth) *depth = (img->header.channels & FL_CH_DEPTH) ? img->depth_row : nullptr;

  if (--img->rows_left == 0) {
    img->rows_delivered += img->band_height;
    if (img->rows_delivered >= int(img->header.height)) {
      img->image_flags |= FL_IMG_FINISHED;
      img->image_flags &= ~FL_IMG_TILES_OPEN;
      // The row is good even when what follows the tiles is not.
      int keep = fl_get_error();
      if (fl_leave_group(img) != 0) fl_set_error(keep);
    }
  }
  return 0;
}

// Whether colour rows change form on their way out: only when the image has alpha and colour.
bool converting(fl_image *img, int &from, int &to) {
  if (img->alpha_delivery < 0) return false;
  uint32_t ch = img->header.channels;
  if (!(ch & FL_CH_ALPHA) || (ch & FL_CH_NO_COLOUR)) return false;
  from = stored_alpha_mode(img);
  to = img->alpha_delivery;
  return from != to;
}

// Pixels of one delivered colour row.
size_t row_pixels(fl_image *img) {
  int width = int(img->header.width);
  if (img->resampling) img->resampling->get_size(&width, nullptr);
  return size_t(width);
}

}  // namespace

fl_pixel_shape fl_image_impl::colour_shape(const fl_image *img, int bytes) {
  fl_pixel_shape s;
  s.bytes = bytes;
  if (img->resampling || !(img->image_flags & FL_IMG_PACKED)) return s;
  s.channels = img->channels_per_pixel;
  s.alpha_at = s.channels == 2 ? 0 : s.channels - 1;
  return s;
}

int fl_image_get_row(fl_image *img, uint8_t **colour, uint8_t **depth) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (int e = next_row(img, colour, depth)) return e;
  int from, to;
  if (!colour || !*colour || !converting(img, from, to)) return 0;
  // Into a row of our own: the rows handed out may be read again (carried-over rows, a resampler's rows).
  int bytes =
      img->resampling ? ((img->image_flags & (FL_IMG_DEEP | FL_IMG_DOUBLE)) ? 2 : 1) : img->memory_bytes;
  fl_pixel_shape shape = colour_shape(img, bytes);
  size_t n = row_pixels(img);
  size_t row_bytes = n * size_t(shape.channels) * size_t(bytes);
  img->alpha_row.assign(*colour, *colour + row_bytes);
  fl_alpha_convert(img->alpha_row.data(), n, shape, from, to);
  *colour = img->alpha_row.data();
  if (!img->resampling) img->colour_row = *colour;
  return 0;
}

int fl_image_read_row(fl_image *img, void *colour, void *depth) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  uint8_t *c = nullptr, *d = nullptr;
  if (int e = next_row(img, colour ? &c : nullptr, depth ? &d : nullptr)) return e;
  // A resampler already delivers 16-bit values when 16 bits were asked for; the file's rows are widened here.
  bool resampled = img->resampling != nullptr;
  bool widen = !resampled && (img->image_flags & FL_IMG_DOUBLE);
  int width = int(img->header.width);
  if (resampled) img->resampling->get_size(&width, nullptr);
  if (colour) {
    size_t n = resampled ? fl_image_row_bytes(img) : img->bytes_per_row;
    auto *out = static_cast<uint8_t *>(colour);
    if (widen) {
      for (size_t i = 0; i < n; i++) out[2 * i] = out[2 * i + 1] = c ? c[i] : 0;
    } else if (c) {
      memcpy(out, c, n);
    } else {
      memset(out, 0, n);
    }
    // Turned after widening, so that 16-bit callers get the finer values.
    int from, to;
    if (c && converting(img, from, to)) {
      int bytes =
          (widen || (img->image_flags & FL_IMG_DEEP) || (resampled && (img->image_flags & FL_IMG_DOUBLE)))
              ? 2
              : 1;
      fl_alpha_convert(out, row_pixels(img), colour_shape(img, bytes), from, to);
    }
  }
  if (depth) {
    size_t n = size_t(width) * 4;
    if (d)
      memcpy(depth, d, n);
    else
      memset(depth, 0, n);
  }
  return 0;
}
