// TIFF reader through libtiff: grey, RGB and palette images of 1 to 16 bits per sample, 24- and 32-bit
// integers and floats, in strips or tiles, contiguous or planar, in any orientation; depths above 8 bits give
// 16-bit samples. Other colour spaces (YCbCr, CMYK, ...) go through libtiff's RGBA conversion at 8 bits.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "byte_reader.h"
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
  ~tiff_handle() { close(); }
  void close() {
    if (tif) TIFFClose(tif);
    tif = nullptr;
  }
};

[[noreturn]] void fail(const tiff_source &src, const char *what) {
  throw bad_input(std::string("TIFF: ") + what + (src.error.empty() ? "" : ": " + src.error));
}

// Opens the file with libtiff, whose every single allocation is kept within max_alloc.
void open_tiff(tiff_handle &h, tiff_source &src, uint64_t max_alloc) {
  h.close();
  src.pos = 0;
  TIFFOpenOptions *opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, on_error, &src);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, on_warning, &src);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(std::min<uint64_t>(max_alloc, uint64_t(1) << 62)));
  h.tif = TIFFClientOpenExt("input", "rm", &src, on_read, on_write, on_seek, on_close, on_size, on_map,
                            on_unmap, opts);
  TIFFOpenOptionsFree(opts);
  if (!h.tif) fail(src, "cannot open");
}

// What the directory says about the samples.
struct tiff_layout {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, spp = 1, photo = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
  uint16_t orientation = ORIENTATION_TOPLEFT;
  bool alpha = false;
  bool straight = false;  // the extra sample is unassociated alpha
  int base = 1;  // colour samples before the extra ones: 1 grey or palette index, 3 RGB
};

tiff_layout read_layout(TIFF *tif, const tiff_source &src, const limits &lim) {
  tiff_layout l;
  uint16_t extra_count = 0, *extra = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height))
    fail(src, "no image size");
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &l.orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photo))
    l.photo = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  if (l.width == 0 || l.height == 0 || l.width > lim.max_side || l.height > lim.max_side)
    throw bad_input(format_text("TIFF: bad image size %ux%u", l.width, l.height));
  l.base = l.photo == PHOTOMETRIC_RGB ? 3 : 1;
  l.alpha = extra_count > 0 && extra && extra[0] != EXTRASAMPLE_UNSPECIFIED && l.spp > l.base;
  l.straight = l.alpha && extra[0] == EXTRASAMPLE_UNASSALPHA;
  if (l.orientation < 1 || l.orientation > 8) l.orientation = ORIENTATION_TOPLEFT;
  return l;
}

// Layouts whose samples are read here, at any depth and in either planar configuration; the others (YCbCr,
// CMYK, CIE Lab, ...) go through libtiff's conversion to 8-bit RGBA.
bool samples_readable(const tiff_layout &l) {
  bool photo = l.photo == PHOTOMETRIC_MINISBLACK || l.photo == PHOTOMETRIC_MINISWHITE ||
               l.photo == PHOTOMETRIC_RGB || (l.photo == PHOTOMETRIC_PALETTE && l.bits <= 16);
  bool depth = l.format == SAMPLEFORMAT_IEEEFP
                   ? l.bits == 16 || l.bits == 32 || l.bits == 64
                   : (l.format == SAMPLEFORMAT_UINT || l.format == SAMPLEFORMAT_INT) &&
                         ((l.bits >= 1 && l.bits <= 16) || l.bits == 24 || l.bits == 32);
  return photo && depth && l.spp >= l.base + (l.alpha ? 1 : 0);
}

float half_to_float(uint16_t h) {
  int exp = h >> 10 & 31, mant = h & 1023;
  float v = exp == 0    ? std::ldexp(float(mant), -24)
            : exp == 31 ? INFINITY
                        : std::ldexp(float(mant | 1024), exp - 25);
  return h & 0x8000 ? -v : v;
}

// Turns the samples of decoded rows into picture samples: unpacks the bits, scales to 8 or 16 bits, clamps
// floats to 0..1 and negative integers to 0.
struct sample_reader {
  uint16_t bits, format;
  uint32_t out_max;
  std::vector<uint16_t> scaled;  // unsigned samples of up to 16 bits: the picture value of each

  sample_reader(uint16_t b, uint16_t f, uint32_t max) : bits(b), format(f), out_max(max) {
    if (f != SAMPLEFORMAT_UINT || b > 16 || max == 0) return;
    uint32_t top = (1u << b) - 1;
    scaled.resize(size_t(top) + 1);
    for (uint32_t v = 0; v <= top; v++) scaled[v] = uint16_t(scale_sample(v, top, max));
  }

  // Sample i of a row as libtiff delivers it: 8, 16, 24, 32 and 64 bits in host byte order, other depths as
  // a bit string, most significant bit first.
  uint64_t raw(const uint8_t *row, size_t i) const {
    switch (bits) {
      case 8:
        return row[i];
      case 16: {
        uint16_t v;
        std::memcpy(&v, row + i * 2, 2);
        return v;
      }
      case 24: {
        const uint8_t *p = row + i * 3;
        return std::endian::native == std::endian::little ? uint64_t(p[0] | p[1] << 8 | p[2] << 16)
                                                          : uint64_t(p[2] | p[1] << 8 | p[0] << 16);
      }
      case 32: {
        uint32_t v;
        std::memcpy(&v, row + i * 4, 4);
        return v;
      }
      case 64: {
        uint64_t v;
        std::memcpy(&v, row + i * 8, 8);
        return v;
      }
      default: {
        // At most 15 bits from any bit offset lie within three bytes (rows carry padding for the last).
        uint64_t bit = uint64_t(i) * bits;
        const uint8_t *p = row + bit / 8;
        uint32_t window = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        return window >> (24 - bit % 8 - bits) & ((1u << bits) - 1);
      }
    }
  }

  uint32_t value(const uint8_t *row, size_t i) const {
    uint64_t v = raw(row, i);
    if (!scaled.empty()) return scaled[v];
    if (format == SAMPLEFORMAT_IEEEFP) {
      double f = bits == 16   ? half_to_float(uint16_t(v))
                 : bits == 32 ? double(std::bit_cast<float>(uint32_t(v)))
                              : std::bit_cast<double>(v);
      if (!(f > 0)) return 0;  // also NaN
      return f >= 1 ? out_max : uint32_t(f * out_max + 0.5);
    }
    if (format == SAMPLEFORMAT_INT) {
      uint64_t sign = uint64_t(1) << (bits - 1);
      if (v & sign) return 0;
      return scale_sample(uint32_t(v), uint32_t(sign - 1), out_max);
    }
    return scale_sample(uint32_t(v), uint32_t((uint64_t(1) << bits) - 1), out_max);
  }
};

void put_sample(picture &pic, uint32_t x, uint32_t y, int c, uint32_t v) {
  size_t i = size_t(x) * pic.channels() + size_t(c);
  if (pic.bytes == 1)
    pic.row(y)[i] = uint8_t(v);
  else
    pic.row16(y)[i] = uint16_t(v);
}

// The colour map as 16-bit values; true when every entry is an 8-bit value widened, as v * 257 or as v << 8
// (both are common), and the map then holds the 8-bit values.
bool colour_map(TIFF *tif, const tiff_source &src, const tiff_layout &l, std::vector<uint16_t> &map) {
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
    fail(src, "palette image without a colour map");
  size_t n = size_t(1) << l.bits;
  map.resize(n * 3);
  bool times_257 = true, shifted = true;
  for (size_t i = 0; i < n; i++) {
    map[i * 3] = r[i], map[i * 3 + 1] = g[i], map[i * 3 + 2] = b[i];
    for (int j = 0; j < 3; j++) times_257 = times_257 && map[i * 3 + j] % 257 == 0;
    for (int j = 0; j < 3; j++) shifted = shifted && (map[i * 3 + j] & 0xFF) == 0;
  }
  if (times_257 || shifted)
    for (uint16_t &v : map) v = times_257 ? v / 257 : v >> 8;
  return times_257 || shifted;
}

// Decodes the samples of every strip or tile, in either planar configuration, into the picture in stored
// order (rows as the file has them).
void read_samples(TIFF *tif, tiff_source &src, const tiff_layout &l, picture &pic, const limits &lim) {
  bool palette = l.photo == PHOTOMETRIC_PALETTE;
  std::vector<uint16_t> map;
  if (palette) colour_map(tif, src, l, map);
  uint32_t out_max = pic.bytes == 2 ? 65535 : 255;
  sample_reader in{l.bits, l.format, out_max};
  sample_reader index{l.bits, SAMPLEFORMAT_UINT, 0};
  const int used = l.base + (l.alpha ? 1 : 0);
  bool separate = l.planar == PLANARCONFIG_SEPARATE && l.spp > 1;
  const uint32_t invert = l.photo == PHOTOMETRIC_MINISWHITE ? out_max : 0;
  // Rows of 8- or 16-bit samples that the picture keeps as they are, all together or plane by plane.
  const bool plain_samples =
      !palette && !invert && l.format == SAMPLEFORMAT_UINT && (l.bits == 8 || l.bits == 16);
  const bool plain = plain_samples && !separate && l.spp == used;
  const bool plain_plane = plain_samples && separate;

  // One decoded block row: `count` pixels from column x0 of picture row y; for separate planes only sample
  // `plane` is present.
  auto place = [&](const uint8_t *row, uint32_t x0, uint32_t y, uint32_t count, int plane) {
    if (y >= pic.height) return;
    count = std::min(count, pic.width - x0);
    if (plain) {
      std::memcpy(pic.row(y) + x0 * pic.pixel_bytes(), row, count * pic.pixel_bytes());
      return;
    }
    if (plain_plane) {  // one sample of every pixel, spread to its place
      const size_t ch = size_t(pic.channels()), b = size_t(pic.bytes);
      uint8_t *out = pic.row(y) + (size_t(x0) * ch + size_t(plane)) * b;
      for (uint32_t k = 0; k < count; k++, out += ch * b, row += b) std::memcpy(out, row, b);
      return;
    }
    for (uint32_t k = 0; k < count; k++) {
      uint32_t x = x0 + k;
      for (int c = separate ? plane : 0; c < (separate ? plane + 1 : used); c++) {
        size_t i = separate ? k : size_t(k) * l.spp + size_t(c);
        if (palette && c == 0) {
          size_t e = size_t(index.raw(row, i)) * 3;
          for (int j = 0; j < 3; j++) put_sample(pic, x, y, j, map[e + j]);
        } else {
          int out_c = palette ? c + 2 : c;  // alpha follows the three colours of a palette entry
          uint32_t v = in.value(row, i);
          put_sample(pic, x, y, out_c, c < l.base && invert ? invert - v : v);
        }
      }
    }
  };

  int planes = separate ? used : 1;
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    uint64_t size = TIFFTileSize64(tif), row_bytes = TIFFTileRowSize64(tif);
    if (tw == 0 || th == 0 || size == 0 || row_bytes == 0 || size / row_bytes < th)
      fail(src, "bad tile size");
    if (size > std::max<uint64_t>(lim.library_bytes, uint64_t(pic.row_bytes()) * pic.height))
      throw bad_input(format_text("TIFF: tiles of %ux%u need %llu bytes each, more than the picture", tw, th,
                                  (unsigned long long)size));
    std::vector<uint8_t> tile(size + 4);
    for (int p = 0; p < planes; p++)
      for (uint32_t y = 0; y < l.height; y += th)
        for (uint32_t x = 0; x < l.width; x += tw) {
          if (TIFFReadTile(tif, tile.data(), x, y, 0, uint16_t(p)) < 0) fail(src, "cannot read a tile");
          for (uint32_t r = 0; r < th; r++) place(tile.data() + r * row_bytes, x, y + r, tw, p);
        }
    return;
  }
  std::vector<uint8_t> line(TIFFScanlineSize64(tif) + 4);
  if (line.size() == 4) fail(src, "bad row size");
  for (int p = 0; p < planes; p++)
    for (uint32_t y = 0; y < l.height; y++) {
      if (TIFFReadScanline(tif, line.data(), y, uint16_t(p)) < 0) fail(src, "cannot read a row");
      place(line.data(), 0, y, l.width, p);
    }
}

// Brings a picture decoded in stored order to the top-left orientation the native format shows.
void orient(picture &pic, uint16_t orientation, const limits &lim) {
  if (orientation == ORIENTATION_TOPLEFT) return;
  const size_t px = pic.pixel_bytes();
  const uint32_t w = pic.width, h = pic.height;
  if (orientation <= ORIENTATION_BOTLEFT) {
    bool flip_x = orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT;
    bool flip_y = orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_BOTLEFT;
    std::vector<uint8_t> tmp(px);
    if (flip_x)
      for (uint32_t y = 0; y < h; y++)
        for (uint32_t a = 0, b = w - 1; a < b; a++, b--) {
          std::memcpy(tmp.data(), pic.row(y) + a * px, px);
          std::memcpy(pic.row(y) + a * px, pic.row(y) + b * px, px);
          std::memcpy(pic.row(y) + b * px, tmp.data(), px);
        }
    if (flip_y) {
      std::vector<uint8_t> row(pic.row_bytes());
      for (uint32_t a = 0, b = h - 1; a < b; a++, b--) {
        std::memcpy(row.data(), pic.row(a), row.size());
        std::memcpy(pic.row(a), pic.row(b), row.size());
        std::memcpy(pic.row(b), row.data(), row.size());
      }
    }
    return;
  }
  // Rows become columns: the turned picture needs a buffer of its own.
  picture out;
  allocate(out, h, w, pic.colour, pic.alpha, pic.bytes, lim);
  bool row0_right = orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
  bool col0_bottom = orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      uint32_t dx = row0_right ? h - 1 - y : y, dy = col0_bottom ? w - 1 - x : x;
      std::memcpy(out.row(dy) + dx * px, pic.row(y) + x * px, px);
    }
  out.origin_x = pic.origin_x, out.origin_y = pic.origin_y;
  out.straight = pic.straight;
  pic = std::move(out);
}

// Through libtiff's RGBA conversion, written straight into the picture's memory (one 32-bit word per pixel)
// and then packed in place to the channels the picture keeps.
void read_rgba(TIFF *tif, tiff_source &src, picture &pic, uint32_t w, uint32_t h, bool colour, bool alpha,
               const limits &lim) {
  char emsg[1024] = "";
  if (!TIFFRGBAImageOK(tif, emsg)) fail(src, emsg);
  allocate(pic, w, h, true, true, 1, lim);
  auto *raster = reinterpret_cast<uint32_t *>(pic.data.get());
  if (!TIFFReadRGBAImageOriented(tif, w, h, raster, ORIENTATION_TOPLEFT, 0))
    fail(src, "cannot decode the image");
  pic.colour = colour, pic.alpha = alpha;
  uint8_t *out = pic.data.get();
  for (size_t i = 0, n = size_t(w) * h; i < n; i++) {
    uint32_t v = raster[i];  // read whole before the packed pixels catch up with it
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

}  // namespace

bool is_tiff(bytes_in in) {
  return in.size() >= 4 && ((in[0] == 'I' && in[1] == 'I' && (in[2] == 42 || in[2] == 43) && in[3] == 0) ||
                            (in[0] == 'M' && in[1] == 'M' && in[2] == 0 && (in[3] == 42 || in[3] == 43)));
}

picture read_tiff(bytes_in in, const limits &lim) {
  tiff_source src;
  src.in = in;
  tiff_handle h;
  // The directory is read within the library's allowance; the pixels then may take as much again as the
  // picture they fill.
  open_tiff(h, src, lim.library_bytes);
  tiff_layout l = read_layout(h.tif, src, lim);
  bool direct = samples_readable(l);
  bool colour = l.photo != PHOTOMETRIC_MINISBLACK && l.photo != PHOTOMETRIC_MINISWHITE;
  int bytes = direct && (l.bits > 8 || l.format == SAMPLEFORMAT_IEEEFP) ? 2 : 1;
  // libtiff's RGBA conversion fills one 32-bit word per pixel.
  int channels = direct ? (colour ? 3 : 1) + (l.alpha ? 1 : 0) : 4;
  uint64_t picture_bytes = uint64_t(l.width) * l.height * channels * bytes;
  if (picture_bytes > lim.max_bytes)
    throw bad_input(format_text("TIFF: image size %ux%u needs %llu bytes, more than the limit of %llu",
                                l.width, l.height, (unsigned long long)picture_bytes,
                                (unsigned long long)lim.max_bytes));
  open_tiff(h, src, lim.library_bytes + picture_bytes);

  picture pic;
  if (!direct) {
    bool grey =
        (l.photo == PHOTOMETRIC_MINISBLACK || l.photo == PHOTOMETRIC_MINISWHITE) && l.spp - l.alpha == 1;
    read_rgba(h.tif, src, pic, l.width, l.height, !grey, l.alpha, lim);
    return pic;
  }
  if (l.photo == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> map;
    if (!colour_map(h.tif, src, l, map)) bytes = 2;
  }
  allocate(pic, l.width, l.height, colour, l.alpha, bytes, lim);
  pic.straight = l.straight;  // libtiff's RGBA conversion above multiplies unassociated alpha itself
  read_samples(h.tif, src, l, pic, lim);
  orient(pic, l.orientation, lim);
  return pic;
}

// The first directory is found by its offset and read; the picture it declares may then take twice its raw
// size in coded strips or tiles (no coding of ours expands more), with the tables that locate them.
uint64_t need_tiff(bytes_in head) {
  byte_reader r(head);
  bool le = head.size() >= 1 && head[0] == 'I';
  bool big = head.size() >= 4 && (le ? head[2] : head[3]) == 43;
  auto u16 = [&] { return le ? r.le16() : r.be16(); };
  auto u32 = [&] { return le ? r.le32() : r.be32(); };
  auto u64 = [&] {
    return big ? (le ? r.le32() | uint64_t(r.le32()) << 32 : uint64_t(r.be32()) << 32 | r.be32())
               : uint64_t(u32());
  };
  r.seek(big ? 8 : 4);
  uint64_t ifd = u64();
  r.seek(ifd);
  uint64_t count = big ? u64() : u16();
  uint64_t w = 0, h = 0, bits = 32, samples = 4;
  for (uint64_t i = 0; i < count; i++) {
    uint16_t tag = u16(), type = u16();
    uint64_t n = u64();
    size_t value_at = r.pos();
    uint64_t v = type == 3 ? u16() : u32();
    r.seek(value_at + (big ? 8 : 4));
    if (n != 1) continue;
    if (tag == 256) w = v;
    if (tag == 257) h = v;
    if (tag == 258) bits = v;
    if (tag == 277) samples = v;
  }
  uint64_t raw = (w * samples * (bits ? bits : 32) + 7) / 8 * h;
  return r.pos() + 8 + 2 * raw + 16 * h + 65536;
}

}  // namespace pelk
