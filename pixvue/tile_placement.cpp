// Tiles into the display buffers: display sizing at an image's first tile, decoding, shrinking and clipping.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "flib/bytes.h"
#include "flib/codec.h"
#include "frame_buffers.h"
#include "load_session.h"
#include "reader_codes.h"
#include "status.h"
#include "viewer_state.h"

namespace {

// No codec expands its data more than this: a tile that would is refused before any memory is taken for it.
constexpr size_t MAX_EXPANSION = 128;

void fit_display(int w, int h) {
  int m = pv.magnification;
  int shrink = pv.shrink;
  int dw = std::max(1, w / shrink), dh = std::max(1, h / shrink);
  while ((pv.screen_width < dw * m || pv.screen_height < dh * m) && (dw > 1 || dh > 1)) {
    shrink++;
    dw = std::max(1, w / shrink);
    dh = std::max(1, h / shrink);
  }
  pv.window_image_width = dw;
  pv.window_image_height = dh;
  if (pv.full_resolution && !pv.demo) {
    int fitted_w = dw, fitted_h = dh;
    shrink = pv.shrink;
    dw = std::max(1, w / shrink);
    dh = std::max(1, h / shrink);
    pv.scroll_x = float((w - fitted_w) / 2);
    pv.scroll_y = float((h - fitted_h) / 2);
    pv.window_image_width = std::min(dw, 1200 / m);
    pv.window_image_height = std::min(dh, 960 / m);
  }
  pv.display_width = dw;
  pv.display_height = dh;
  pv.current_shrink = shrink;
}

}  // namespace

void size_display(load_session &s) {
  int w = int(pv.header.width), h = int(pv.header.height);
  if (pv.screen_width <= 0 || pv.screen_height <= 0) screen_size(pv.screen_width, pv.screen_height);
  if (!pv.reload_mode && !pv.sequence_mode) {
    pv.largest_width = w;
    pv.largest_height = h;
    fit_display(w, h);
  } else if (w > pv.largest_width || h > pv.largest_height) {
    pv.colour.reset();
    pv.depth.reset();
    pv.view_picture.reset();
    pv.colour_capacity = pv.depth_capacity = 0;
    pv.fresh_setup = true;
    pv.largest_width = w;
    pv.largest_height = h;
    fit_display(w, h);
  } else if (std::max(1, w / pv.current_shrink) != pv.display_width ||
             std::max(1, h / pv.current_shrink) != pv.display_height) {
    // The window stays as it is; the viewing loop centres the picture in it at its own size.
    pv.display_width = std::max(1, w / pv.current_shrink);
    pv.display_height = std::max(1, h / pv.current_shrink);
  }
  int m = pv.magnification;
  if (!(s.from_stdin && !pv.name_text.empty()))
    pv.image_name = base_name(s.shown_name.c_str());
  else
    pv.image_name = pv.name_text;
  pv.title_suffix = title_suffix(w, h, m, pv.current_shrink);
  if (pv.demo) {
    pv.margin_x = (pv.screen_width - m * pv.display_width) / 2;
    pv.margin_y = (pv.screen_height - m * pv.display_height) / 2;
  }
  if (!pv.colour && !pv.depth) {
    pv.window_origin_x = (pv.screen_width - m * pv.window_image_width) / 2;
    pv.window_origin_y = (pv.screen_height - m * pv.window_image_height) / 2;
  }
  s.sized = true;
}

namespace {

// Both buffers hold 4-byte pixels; they are made zero-filled at the display size when missing or too small.
template <class T>
bool ensure_buffer(std::unique_ptr<T[], free_deleter> &buf, size_t &capacity) {
  size_t need = size_t(pv.display_width) * size_t(pv.display_height);
  if (buf && capacity >= need) return true;
  buf.reset(static_cast<T *>(take_frame_buffer(need * 4)));
  capacity = buf ? need : 0;
  return bool(buf);
}

// Decoded pixels are B, G, R, A; the display keeps R, G, B, A, and a grey image shows its value in all three.
void to_display_order(uint8_t *p, int w, int h, int stride, bool grey) {
  for (int y = 0; y < h; y++) {
    auto *px = reinterpret_cast<uint32_t *>(p + size_t(y) * size_t(stride) * 4);
    if (grey) {
      for (int x = 0; x < w; x++) {
        uint32_t v = px[x], g = (v >> 8) & 0xFF;
        px[x] = (v & 0xFF00FF00u) | g | (g << 16);
      }
    } else {
      for (int x = 0; x < w; x++) {
        uint32_t v = px[x];
        px[x] = (v & 0xFF00FF00u) | ((v >> 16) & 0xFF) | ((v & 0xFF) << 16);
      }
    }
  }
}

// Where a tile's pixels go along one axis: `count` display pixels from `to`, taking every shrink-th source
// pixel from `from` (relative to the tile). An image narrower than the shrink still fills its one display
// pixel: from the middle of the image, so a picture with a border shows its inside.
struct axis_span {
  int to, count, from;
};
axis_span shrunk_span(int lo, int hi, int image_size, int display_size, int shrink) {
  if (image_size < shrink) {
    int middle = image_size / 2;
    return lo <= middle && middle <= hi ? axis_span{0, 1, middle - lo} : axis_span{0, 0, 0};
  }
  int to = lo / shrink;
  return {to, std::min((hi + 1) / shrink - to, display_size - to), 0};
}

// Copies a decoded tile into the display buffer: every shrink-th pixel and row, clipped to the buffer.
void copy_shrunk(uint32_t *dest, const uint32_t *src, int x1, int y1, int x2, int y2, int shrink) {
  int tw = x2 - x1 + 1, th = y2 - y1 + 1;
  axis_span xs = shrunk_span(x1, x2, int(pv.header.width), pv.display_width, shrink);
  axis_span ys = shrunk_span(y1, y2, int(pv.header.height), pv.display_height, shrink);
  for (int j = 0; j < ys.count && ys.from + j * shrink < th; j++) {
    const uint32_t *s = src + size_t(ys.from + j * shrink) * size_t(tw) + size_t(xs.from);
    uint32_t *d = dest + size_t(ys.to + j) * size_t(pv.display_width) + size_t(xs.to);
    if (shrink == 1) {
      std::memcpy(d, s, size_t(std::min(xs.count, tw)) * 4);
      continue;
    }
    for (int i = 0; i < xs.count && xs.from + i * shrink < tw; i++) d[i] = s[size_t(i) * size_t(shrink)];
  }
}

struct tile_rect {
  int x1, y1, x2, y2;
};

int tile_bounds_of(const uint8_t *data, size_t size, tile_rect &r) {
  if (size < 8) return RC_BLOCK_TOO_SHORT;
  r = {fl_get_be16(data), fl_get_be16(data + 2), fl_get_be16(data + 4), fl_get_be16(data + 6)};
  return r.x2 < r.x1 || r.y2 < r.y1 ? RC_BAD_TILING : 0;
}

// Decodes one tile into the buffer: straight into place when it fits unshrunk, else through s.tile.
int decode_tile(load_session &s, uint8_t *buffer, const tile_rect &r, fl_codec_params p, unsigned codec,
                const uint8_t *coded, bool colour) {
  p.width = r.x2 - r.x1 + 1;
  p.height = r.y2 - r.y1 + 1;
  size_t pixels = size_t(p.width) * size_t(p.height);
  if (pixels * 4 > (p.size + 64) * MAX_EXPANSION) return RC_COMPRESSION;
  bool grey = colour && !(pv.header.flags & (HDR_COLOUR | HDR_NO_COLOUR));
  bool in_place = pv.current_shrink == 1 && r.x2 < pv.display_width && r.y2 < pv.display_height;
  if (in_place) {
    p.row_stride = pv.display_width;
    uint8_t *at = buffer + (size_t(r.y1) * size_t(pv.display_width) + size_t(r.x1)) * 4;
    if (fl_codec_decode(codec, at, coded, &p) == 0) return RC_COMPRESSION;
    if (colour) to_display_order(at, p.width, p.height, pv.display_width, grey);
    return 0;
  }
  if (r.x1 / pv.current_shrink >= pv.display_width || r.y1 / pv.current_shrink >= pv.display_height) return 0;
  try {
    if (s.tile.size() < pixels * 4) s.tile.resize(pixels * 4);
  } catch (const std::bad_alloc &) {
    return RC_NO_MEMORY;
  }
  std::memset(s.tile.data(), 0, pixels * 4);
  p.row_stride = 0;
  if (fl_codec_decode(codec, s.tile.data(), coded, &p) == 0) return RC_COMPRESSION;
  if (colour) to_display_order(s.tile.data(), p.width, p.height, p.width, grey);
  copy_shrunk(reinterpret_cast<uint32_t *>(buffer), reinterpret_cast<const uint32_t *>(s.tile.data()), r.x1,
              r.y1, r.x2, r.y2, pv.current_shrink);
  return 0;
}

}  // namespace

int place_colour_tile(load_session &s, const uint8_t *data, size_t size) {
  tile_rect r;
  if (int e = tile_bounds_of(data, size, r)) return e;
  if (pv.tiles_kept && pv.tiles_listed < TILE_LIST_SIZE)
    pv.tiles[size_t(pv.tiles_listed++)] = {uint16_t(r.x1), uint16_t(r.y1), uint16_t(r.x2), uint16_t(r.y2)};
  if (!s.sized) size_display(s);
  if (!ensure_buffer(pv.colour, pv.colour_capacity)) return RC_NO_MEMORY;
  const image_header &h = pv.header;
  unsigned mask = (h.flags & HDR_NO_COLOUR) ? 0 : (h.flags & HDR_COLOUR) ? 0xE : 0x4;
  if (h.flags & HDR_ALPHA) mask |= 1;
  if (mask == 0) return 0;
  fl_codec_params p{};
  p.bytes_per_channel = h.bytes_minus_one + 1;
  p.channel_mask = mask;
  p.channels_per_pixel = 4;
  p.high_byte_only = p.bytes_per_channel > 1;
  p.size = size - 8;
  return decode_tile(s, pv.colour.get(), r, p, h.compression, data + 8, true);
}

int place_depth_tile(load_session &s, const uint8_t *data, size_t size) {
  tile_rect r;
  if (int e = tile_bounds_of(data, size, r)) return e;
  if (!s.sized) size_display(s);
  if (!ensure_buffer(pv.depth, pv.depth_capacity)) return RC_NO_MEMORY;
  fl_codec_params p{};
  p.bytes_per_channel = 4;
  p.channel_mask = 1;
  p.channels_per_pixel = 1;
  p.size = size - 8;
  unsigned codec = pv.header.compression ? FL_CODEC_RLE : FL_CODEC_NONE;
  return decode_tile(s, reinterpret_cast<uint8_t *>(pv.depth.get()), r, p, codec, data + 8, false);
}
