// TIFF reader through libtiff: strips and tiles, 8/16-bit grey, RGB and alpha kept as they are; every
// other layout (palette, bilevel, planar, YCbCr, ...) goes through libtiff's RGBA conversion at 8 bits.
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "readers.h"

namespace pelk {

namespace {

struct tiff_source {
  bytes_in in;
  toff_t pos = 0;
  std::string error;
};

tmsize_t on_read(thandle_t h, void *buf, tmsize_t n) {
  auto *s = static_cast<tiff_source *>(h);
  if (n < 0 || s->pos >= s->in.size()) return 0;
  size_t avail = s->in.size() - size_t(s->pos);
  size_t take = size_t(n) < avail ? size_t(n) : avail;
  std::memcpy(buf, s->in.data() + s->pos, take);
  s->pos += take;
  return tmsize_t(take);
}
tmsize_t on_write(thandle_t, void *, tmsize_t) {
  return 0;
}
toff_t on_seek(thandle_t h, toff_t off, int whence) {
  auto *s = static_cast<tiff_source *>(h);
  uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->in.size();
  uint64_t to = base + off;  // negative offsets wrap and are caught below
  if (whence != SEEK_SET && int64_t(off) < 0 && uint64_t(-int64_t(off)) > base) return toff_t(-1);
  if (to > (uint64_t(1) << 62)) return toff_t(-1);
  s->pos = to;
  return to;
}
int on_close(thandle_t) {
  return 0;
}
toff_t on_size(thandle_t h) {
  return static_cast<tiff_source *>(h)->in.size();
}
int on_map(thandle_t h, void **base, toff_t *size) {
  auto *s = static_cast<tiff_source *>(h);
  *base = const_cast<uint8_t *>(s->in.data());
  *size = s->in.size();
  return 1;
}
void on_unmap(thandle_t, void *, toff_t) {}

int on_error(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
  auto *s = static_cast<tiff_source *>(user);
  if (s->error.empty()) {
    char buf[256];
    vsnprintf(buf, sizeof buf, fmt, ap);
    s->error = buf;
  }
  return 1;
}
int on_warning(TIFF *, void *, const char *, const char *, va_list) {
  return 1;
}

struct tiff_handle {
  TIFF *tif = nullptr;
  ~tiff_handle() {
    if (tif) TIFFClose(tif);
  }
};

[[noreturn]] void fail(const tiff_source &src, const char *what) {
  throw bad_input(std::string("TIFF: ") + what + (src.error.empty() ? "" : ": " + src.error));
}

// Copies one decoded block (a strip or a tile) of contiguous samples into the picture.
void place_block(picture &pic, const uint8_t *block, uint32_t x0, uint32_t y0, uint32_t bw, uint32_t bh) {
  size_t px = pic.pixel_bytes();
  size_t stride = size_t(bw) * px;
  uint32_t w = x0 + bw > pic.width ? pic.width - x0 : bw;
  for (uint32_t y = 0; y < bh && y0 + y < pic.height; y++)
    std::memcpy(pic.row(y0 + y) + x0 * px, block + y * stride, w * px);
}

void read_direct(TIFF *tif, tiff_source &src, picture &pic) {
  std::vector<uint8_t> block;
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    if (tw == 0 || th == 0) fail(src, "bad tile size");
    tmsize_t size = TIFFTileSize(tif);
    if (size <= 0 || uint64_t(size) != uint64_t(tw) * th * pic.pixel_bytes()) fail(src, "bad tile size");
    block.resize(size_t(size));
    for (uint32_t y = 0; y < pic.height; y += th)
      for (uint32_t x = 0; x < pic.width; x += tw) {
        if (TIFFReadTile(tif, block.data(), x, y, 0, 0) < 0) fail(src, "cannot read a tile");
        place_block(pic, block.data(), x, y, tw, th);
      }
    return;
  }
  uint32_t rps = 0;
  if (!TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps) || rps == 0 || rps > pic.height)
    rps = pic.height;
  if (TIFFScanlineSize64(tif) != pic.row_bytes()) fail(src, "unexpected row size");
  uint32_t strips = TIFFNumberOfStrips(tif);
  for (uint32_t s = 0; s < strips; s++) {
    uint64_t first = uint64_t(s) * rps;
    if (first >= pic.height) break;
    uint32_t rows = uint32_t(std::min<uint64_t>(rps, pic.height - first));
    // Decoded straight into the picture's rows: strips are whole rows of contiguous samples.
    tmsize_t want = tmsize_t(rows * pic.row_bytes());
    if (TIFFReadEncodedStrip(tif, s, pic.row(uint32_t(first)), want) != want)
      fail(src, "cannot read a strip");
  }
}

void read_rgba(TIFF *tif, tiff_source &src, picture &pic, bool colour, bool alpha, const limits &lim) {
  uint32_t w = pic.width, h = pic.height;
  // libtiff's conversion needs one 32-bit word per pixel; bound it like the picture itself.
  if (uint64_t(w) * h * 4 > lim.max_bytes) fail(src, "image too large");
  std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[size_t(w) * h]);
  if (!raster) fail(src, "out of memory");
  char emsg[1024] = "";
  if (!TIFFRGBAImageOK(tif, emsg)) fail(src, emsg);
  if (!TIFFReadRGBAImageOriented(tif, w, h, raster.get(), ORIENTATION_TOPLEFT, 0))
    fail(src, "cannot decode the image");
  allocate(pic, w, h, colour, alpha, 1, lim);
  for (uint32_t y = 0; y < h; y++) {
    uint8_t *out = pic.row(y);
    const uint32_t *in = raster.get() + size_t(y) * w;
    for (uint32_t x = 0; x < w; x++) {
      uint32_t v = in[x];
      if (colour) {
        *out++ = uint8_t(TIFFGetR(v));
        *out++ = uint8_t(TIFFGetG(v));
        *out++ = uint8_t(TIFFGetB(v));
      } else {
        *out++ = uint8_t(TIFFGetG(v));
      }
      if (alpha) *out++ = uint8_t(TIFFGetA(v));
    }
  }
}

}  // namespace

bool is_tiff(bytes_in in) {
  return in.size() >= 4 && ((in[0] == 'I' && in[1] == 'I' && (in[2] == 42 || in[2] == 43) && in[3] == 0) ||
                            (in[0] == 'M' && in[1] == 'M' && in[2] == 0 && (in[3] == 42 || in[3] == 43)));
}

picture read_tiff(bytes_in in, const limits &lim) {
  tiff_source src;
  src.in = in;
  TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, on_error, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, on_warning, &src);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(std::min<uint64_t>(lim.max_bytes, uint64_t(1) << 31)));
  tiff_handle h;
  h.tif = TIFFClientOpenExt("input", "rm", &src, on_read, on_write, on_seek, on_close, on_size, on_map,
                            on_unmap, opts);
  TIFFOpenOptionsFree(opts);
  if (!h.tif) fail(src, "cannot open");
  TIFF *tif = h.tif;

  uint32_t w = 0, ht = 0;
  uint16_t bits = 1, spp = 1, photo = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  uint16_t orient = ORIENTATION_TOPLEFT, extra_count = 0;
  uint16_t *extra = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &ht))
    fail(src, "no image size");
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orient);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photo))
    photo = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  if (w == 0 || ht == 0 || w > lim.max_side || ht > lim.max_side)
    throw bad_input(format_text("TIFF: bad image size %ux%u", w, ht));

  bool grey = photo == PHOTOMETRIC_MINISBLACK || photo == PHOTOMETRIC_MINISWHITE;
  int base = grey ? 1 : 3;
  bool alpha = extra_count > 0 && extra && extra[0] != EXTRASAMPLE_UNSPECIFIED && spp > base;
  bool plain = (grey || photo == PHOTOMETRIC_RGB) && planar == PLANARCONFIG_CONTIG &&
               (bits == 8 || bits == 16) && format == SAMPLEFORMAT_UINT && orient == ORIENTATION_TOPLEFT &&
               spp == base + (alpha ? 1 : 0);

  picture pic;
  if (plain) {
    allocate(pic, w, ht, !grey, alpha, bits / 8, lim);
    read_direct(tif, src, pic);
    if (photo == PHOTOMETRIC_MINISWHITE)
      for (uint32_t y = 0; y < ht; y++) {
        size_t step = alpha ? 2 : 1;
        if (bits == 8)
          for (size_t i = 0; i < pic.row_bytes(); i += step) pic.row(y)[i] = uint8_t(255 - pic.row(y)[i]);
        else
          for (size_t i = 0; i < size_t(w) * step; i += step)
            pic.row16(y)[i] = uint16_t(65535 - pic.row16(y)[i]);
      }
    return pic;
  }
  pic.width = w;
  pic.height = ht;
  bool grey_out = grey && spp - extra_count == 1;
  read_rgba(tif, src, pic, !grey_out, extra_count > 0 && extra && extra[0] != EXTRASAMPLE_UNSPECIFIED, lim);
  return pic;
}

}  // namespace pelk
