// The TIFF writer: libtiff over our output stream, so that standard output and pipes work as well.
#include <strings.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats.h"
#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

// The output stream and its size so far: libtiff seeks from the end, which a stream being written
// does not know yet.
struct tiff_target {
  fl_stream *stream;
  int64_t size = 0;
  bool close_failed = false;
};

tiff_target &target_of(thandle_t h) {
  return *static_cast<tiff_target *>(h);
}

tmsize_t stream_read(thandle_t h, void *buffer, tmsize_t n) {
  return fl_read(target_of(h).stream, buffer, n) == n ? n : -1;
}

tmsize_t stream_write(thandle_t h, void *buffer, tmsize_t n) {
  tiff_target &t = target_of(h);
  if (fl_write(t.stream, buffer, n) != n) return -1;
  t.size = std::max(t.size, fl_tell(t.stream));
  return n;
}

toff_t stream_seek(thandle_t h, toff_t offset, int whence) {
  tiff_target &t = target_of(h);
  const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? fl_tell(t.stream) : t.size;
  const int64_t target = base + int64_t(offset);
  if (target < 0) return toff_t(-1);
  // A stream cannot seek past what it holds; the gap that libtiff leaves is filled with zeros.
  if (target > t.size) {
    if (fl_seek(t.stream, t.size, SEEK_SET) != 0) return toff_t(-1);
    static const uint8_t zeros[4096] = {};
    for (int64_t left = target - t.size; left > 0;) {
      const int64_t n = std::min<int64_t>(left, sizeof zeros);
      if (fl_write(t.stream, zeros, n) != n) return toff_t(-1);
      left -= n;
    }
    t.size = target;
  } else if (fl_seek(t.stream, target, SEEK_SET) != 0) {
    return toff_t(-1);
  }
  return toff_t(fl_tell(t.stream));
}

int stream_close(thandle_t h) {
  tiff_target &t = target_of(h);
  t.close_failed = fl_close(t.stream) != 0;
  return t.close_failed ? -1 : 0;
}

toff_t stream_size(thandle_t h) {
  return toff_t(target_of(h).size);
}

int no_map(thandle_t, void **, toff_t *) {
  return 0;
}
void no_unmap(thandle_t, void *, toff_t) {}

int compression_of(const conversion &c) {
  if (c.settings.tiff_compression)
    return strcasecmp(c.settings.tiff_compression->c_str(), "LZW") == 0 ? COMPRESSION_LZW : COMPRESSION_NONE;
  return c.row.variant == format_variant::tiff_lzw ? COMPRESSION_LZW : COMPRESSION_NONE;
}

// Packed rows come as B, G, R[, A] or A, grey; the file wants R, G, B[, A] and grey, A. Samples are
// one or two bytes; swapping whole samples keeps each one's byte order.
void to_file_order(uint8_t *p, int width, int samples, int bytes, bool colour) {
  const int first = 0, second = colour ? 2 : 1;
  if (!(colour && samples >= 3) && !(!colour && samples == 2)) return;
  for (int x = 0; x < width; ++x, p += samples * bytes)
    std::swap_ranges(p + first * bytes, p + (first + 1) * bytes, p + second * bytes);
}

}  // namespace

void write_tiff(const conversion &c) {
  input_shape in;
  if (!read_shape(c.input, in)) return fail(c);
  if (in.depth == 2) fl_image_set_depth(c.input, 2);
  const bool colour = in.colour() && !in.no_colour();
  const int samples = (in.no_colour() ? 0 : colour ? 3 : 1) + (in.alpha() ? 1 : 0);

  fl_stream *stream = fl_open(c.output_name.c_str(), "w+");
  if (!stream) return report(c, c.output_name);
  tiff_target target{stream};
  TIFF *tif = TIFFClientOpen(c.output_name.c_str(), "w", &target, stream_read, stream_write, stream_seek,
                             stream_close, stream_size, no_map, no_unmap);
  if (!tif) {
    fl_close(stream);
    return report(c, c.output_name);
  }
  if (stream->file) TIFFSetFileno(tif, fileno(stream->file));

  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(in.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(in.height));
  TIFFSetField(tif, TIFFTAG_XPOSITION, float(in.x));
  TIFFSetField(tif, TIFFTAG_YPOSITION, float(in.y));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8 * in.depth));
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(compression_of(c)));
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // Grey stays grey with its alpha; an alpha channel is named so that readers take it as alpha, and as
  // associated alpha, which is what the rows hold.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  if (in.alpha() && samples >= 2) {
    const uint16_t extra[] = {EXTRASAMPLE_ASSOCALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
  }
  const tmsize_t scanline = TIFFScanlineSize(tif);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(scanline > 0 && scanline < 8192 ? 8192 / scanline : 1));
  fl_image_set_flags(c.input, FL_IMG_TOP_FIRST, 1);
  verbose_line(c, "TIFF %dx%dx%d\n", in.width, in.height, samples);
  fl_image_set_flags(c.input, FL_IMG_PACKED, 1);

  input_rows rows(c.input, in.width);
  std::vector<uint8_t> line(size_t(in.width) * 8);
  if (scanline <= 0) fail(c);
  for (int y = 0; !c.failed && y < in.height; ++y) {
    const uint8_t *row = rows.next();
    if (!row) {
      report(c, c.input_name);
      break;
    }
    std::memcpy(line.data(), row, size_t(scanline));
    to_file_order(line.data(), in.width, samples, in.depth, colour);
    if (TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) < 0) {
      report(c, c.output_name);
      break;
    }
  }
  // The directory is written here: a file without it is no TIFF.
  if (!c.failed && TIFFFlush(tif) != 1) report(c, c.output_name);
  TIFFClose(tif);
  if (target.close_failed && !c.failed) report(c, c.output_name);
}
