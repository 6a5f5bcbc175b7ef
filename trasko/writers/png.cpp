// The PNG writer: libpng over our output stream, 8 or 16 bits, grey or colour, with or without alpha.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "flib/error.h"
#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

struct png_target {
  fl_stream *stream;
  bool write_failed = false;
};

void stream_write(png_structp png, png_bytep data, size_t n) {
  auto *target = static_cast<png_target *>(png_get_io_ptr(png));
  if (fl_write(target->stream, data, int64_t(n)) != int64_t(n)) {
    target->write_failed = true;
    png_error(png, "write error");
  }
}

void stream_flush(png_structp) {}

// libpng's own messages are replaced by our reports.
void quiet_error(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void quiet_warning(png_structp, png_const_charp) {}

enum class png_outcome { done, read_failed, write_failed };

struct png_job {
  fl_image *input;
  int width, height, bytes, samples;
  bool colour, alpha;
};

// Everything that libpng may jump out of lives in plain data held by the caller.
png_outcome encode(const png_job &job, png_target &target, uint8_t *line, input_rows &rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
  if (!png) return png_outcome::write_failed;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return png_outcome::write_failed;
  }
  png_outcome outcome = png_outcome::done;
  png_set_write_fn(png, &target, stream_write, stream_flush);
  const int type = job.colour ? (job.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB)
                              : (job.alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY);
  png_set_IHDR(png, info, png_uint_32(job.width), png_uint_32(job.height), 8 * job.bytes, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // 16-bit samples are little-endian in memory, big-endian in the file.
  if (job.bytes == 2) png_set_swap(png);
  const int b = job.bytes;
  for (int y = 0; y < job.height; ++y) {
    const uint8_t *row = rows.next();
    if (!row) {
      outcome = png_outcome::read_failed;
      break;
    }
    uint8_t *to = line;
    for (int x = 0; x < job.width; ++x) {
      const uint8_t *p = row + size_t(x) * 4 * b;  // B, G, R, A
      if (job.colour) {
        std::memcpy(to, p + 2 * b, b);
        std::memcpy(to + b, p + b, b);
        std::memcpy(to + 2 * b, p, b);
        to += 3 * b;
      } else {
        std::memcpy(to, p + b, b);
        to += b;
      }
      if (job.alpha) {
        std::memcpy(to, p + 3 * b, b);
        to += b;
      }
    }
    png_write_row(png, line);
  }
  if (outcome == png_outcome::done) png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return outcome;
}

}  // namespace

void write_png(const conversion &c) {
  input_shape in;
  if (!read_shape(c.input, in)) return report(c, c.input_name);
  if (in.depth == 2) fl_image_set_depth(c.input, 2);
  fl_image_set_flags(c.input, FL_IMG_TOP_FIRST, 1);
  png_job job{c.input, in.width, in.height, in.depth, 0, in.colour() && !in.no_colour(), in.alpha()};
  job.samples = (job.colour ? 3 : 1) + (job.alpha ? 1 : 0);

  output_stream out(c.output_name, "w");
  if (!out) return report(c, c.output_name);
  verbose_line(c, "PNG %dx%dx%d\n", in.width, in.height, job.samples);
  png_target target{out.get()};
  std::vector<uint8_t> line(size_t(in.width) * job.samples * job.bytes);
  input_rows rows(c.input, in.width);
  switch (encode(job, target, line.data(), rows)) {
    case png_outcome::done:
      if (out.close() != 0) report(c, c.output_name);
      break;
    case png_outcome::read_failed:
      report(c, c.input_name);
      break;
    case png_outcome::write_failed:
      if (fl_get_error() == 0) fl_set_error(FL_IO_ABORTED);
      report(c, c.output_name);
      break;
  }
}
