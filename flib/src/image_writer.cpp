// The row writer of the native image file: rows gathered into bands of tile height, written as coded tiles.
#include <algorithm>
#include <cstring>

#include "flib/bytes.h"
#include "flib/chunk.h"
#include "flib/codec.h"
#include "flib/error.h"
#include "flib/image.h"
#include "image_internal.h"

using namespace fl_image_impl;

namespace {

// One tile chunk: the bounds, then the coded pixels, coded straight into the chunk's reserved area.
int write_tile_chunk(fl_image *img, uint32_t id, unsigned codec, const uint8_t *pixels,
                     fl_codec_params &params, const uint16_t bounds[4]) {
  fl_codec_encoder encoder = nullptr;
  fl_codec_lookup(codec, nullptr, &encoder, nullptr);
  if (!encoder) return fl_set_error(FL_UNKNOWN_COMPRESSION);
  // Worked out in size_t, since the product of four ints could overflow.
  size_t room = size_t(params.width) * size_t(params.height) * size_t(params.channels_per_pixel) *
                size_t(params.bytes_per_channel);
  room = std::max(room, fl_codec_raw_size(&params));
  auto *area = static_cast<uint8_t *>(fl_new_chunk(img, id, int32_t(8 + room)));
  if (!area) return fl_get_error() ? fl_get_error() : fl_set_error(FL_NO_MEMORY);
  // The first 8 bytes hold x1, y1, x2, y2 as big-endian 16-bit values, both ends inclusive; the
  // coded pixels follow them.
  for (int i = 0; i < 4; i++) fl_put_be16(area + 2 * i, bounds[i]);
  params.size = room;
  // The encoder is told its room through params.size, and returns the bytes it used; 0 means
  // failure.
  size_t n = encoder(area + 8, pixels, &params);
  if (n == 0) {
    // The error is picked up before the chunk is sent, so that nothing set by that call can
    // replace it.
    int e = fl_get_error() ? fl_get_error() : FL_BAD_COMPRESSION;
    fl_send_chunk(img, 8);  // leave the chunk layer consistent; the image is failing anyway
    return fl_set_error(e);
  }
  // Only the bytes used are sent, not the whole reserved area.
  return fl_send_chunk(img, int32_t(8 + n));
}

// Writes one tile as up to two chunks, colour then depth, cut from the band buffers at row `slot`.
// The first tile also writes the header and opens the group that later tiles go into.
int write_tile(fl_image *img, int x1, int y1, int x2, int y2, int slot) {
  if (!(img->image_flags & FL_IMG_TILES_OPEN)) {
    if (img->image_flags & FL_IMG_FINISHED) return fl_set_error(FL_AFTER_END);
    if (int e = write_header(img)) return e;
    if (int e = fl_begin_group(img, FL_ID("FOR4"), FL_ID_TBMP)) return e;
    img->image_flags |= FL_IMG_TILES_OPEN;
  }
  const uint16_t bounds[4] = {uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)};
  int w = x2 - x1 + 1, h = y2 - y1 + 1, width = int(img->header.width);
  if (img->mask) {
    fl_codec_params p{w, h, img->header.bytes, img->mask, img->channels_per_pixel, width, 0, 0};
    // The tile is not copied out: the pointer is to its first pixel inside full-width rows, which
    // is why the image width goes into the parameters beside the tile's own.
    const uint8_t *pixels = img->colour_band.data() + size_t(slot) * img->bytes_per_row +
                            size_t(x1) * size_t(img->bytes_per_pixel);
    if (int e = write_tile_chunk(img, FL_ID_RGBA, img->header.compression, pixels, p, bounds)) return e;
  }
  if (img->header.channels & FL_CH_DEPTH) {
    fl_codec_params p{w, h, 4, 1, 1, width, 0, 0};
    const uint8_t *pixels = img->depth_band.data() + (size_t(slot) * size_t(width) + size_t(x1)) * 4;
    // Depth is run-length coded whenever colour is compressed, whichever codec colour uses.
    unsigned codec = img->header.compression ? FL_CODEC_RLE : FL_CODEC_NONE;
    if (int e = write_tile_chunk(img, FL_ID_ZBUF, codec, pixels, p, bounds)) return e;
  }
  return 0;
}

// Writes the rows gathered so far as one band of tiles.
int write_band(fl_image *img) {
  int rows = img->band_rows;
  // rows_written already counts this band, so taking it off gives the rows in earlier bands.
  int before = img->rows_written - rows;
  bool top = img->image_flags & FL_IMG_TOP_FIRST;
  int height = int(img->header.height), width = int(img->header.width);
  int y1 = top ? height - before - rows : before;
  // Top-first rows fill the buffer from its end, so a short band starts part way in. With height
  // 100 and 64-row bands, the second band has 36 rows: y1 is 0 and slot is 28.
  int slot = top ? img->rows_allocated - rows : 0;
  for (int x1 = 0; x1 < width; x1 += img->tile_width) {
    // The last tile is cut at the image edge: width 100 with 64-wide tiles gives 0-63 and 64-99.
    int x2 = std::min(x1 + img->tile_width - 1, width - 1);
    if (int e = write_tile(img, x1, y1, x2, y1 + rows - 1, slot)) return e;
  }
  return fl_flush(img);
}

int set_up_bands(fl_image *img) {
  // Must come first, as it may choose the tile size that the band height is taken from.
  if (int e = write_header(img)) return e;
  compute_layout(img);
  // A band never holds more rows than the image: the table's tiles may be taller than a small picture.
  img->rows_allocated = std::min(img->tile_height, int(img->header.height));
  try {
    if (img->bytes_per_row) img->colour_band.assign(size_t(img->rows_allocated) * img->bytes_per_row, 0);
    if (img->header.channels & FL_CH_DEPTH)
      img->depth_band.assign(size_t(img->rows_allocated) * size_t(img->header.width) * 4, 0);
  } catch (const std::bad_alloc &) {
    return fl_set_error(FL_NO_MEMORY);
  }
  img->band_rows = 0;
  img->rows_written = 0;
  // Set last, so that a failed set-up is tried again by the next row.
  img->image_flags |= FL_IMG_BANDS;
  return 0;
}

}  // namespace

// Takes rows in file order, the highest y first when FL_IMG_TOP_FIRST is set, and writes a band
// whenever the buffer fills or the image is complete. A null colour or depth pointer stores zeros
// for that row.
int fl_image_put_row(fl_image *img, const void *colour, const void *depth) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (img->image_flags & FL_IMG_READING) return fl_set_error(FL_BAD_MODE);
  if (img->image_flags & FL_IMG_FINISHED) return fl_set_error(FL_AFTER_END);
  if (!(img->image_flags & FL_IMG_BANDS))
    if (int e = set_up_bands(img)) return e;

  bool top = img->image_flags & FL_IMG_TOP_FIRST;
  int slot = top ? img->rows_allocated - 1 - img->band_rows : img->band_rows;
  if (!img->colour_band.empty()) {
    img->colour_row = img->colour_band.data() + size_t(slot) * img->bytes_per_row;
    if (colour)
      memcpy(img->colour_row, colour, img->bytes_per_row);
    else
      memset(img->colour_row, 0, img->bytes_per_row);
  }
  if (!img->depth_band.empty()) {
    size_t n = size_t(img->header.width) * 4;
    img->depth_row = img->depth_band.data() + size_t(slot) * n;
    if (depth)
      memcpy(img->depth_row, depth, n);
    else
      memset(img->depth_row, 0, n);
  }
  img->band_rows++;
  img->rows_written++;
  bool last = img->rows_written >= int(img->header.height);
  if (img->band_rows == img->rows_allocated || last) {
    int e = write_band(img);
    // Reset even on failure: a full count would put the next row outside the buffer, at slot -1
    // when top first.
    img->band_rows = 0;
    if (e) return e;
  }
  if (last) {
    img->image_flags |= FL_IMG_FINISHED;
    img->colour_row = img->depth_row = nullptr;
    if (img->image_flags & FL_IMG_TILES_OPEN) {
      // Cleared before the group is ended, so that fl_image_end does not end it again.
      img->image_flags &= ~FL_IMG_TILES_OPEN;
      return fl_end_group(img);
    }
  }
  return 0;
}

// Closes the tile group when the caller stops before the last row; further rows are then refused.
int fl_image_end(fl_image *img) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (img->image_flags & FL_IMG_READING) return 0;
  // Nothing is open before the first band is written or after the last row has closed the group.
  if (!(img->image_flags & FL_IMG_TILES_OPEN)) return 0;
  img->image_flags |= FL_IMG_FINISHED;
  img->image_flags &= ~FL_IMG_TILES_OPEN;
  return fl_end_group(img);
}
