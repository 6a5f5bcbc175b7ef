// The JPEG writer: libjpeg compresses RGB or grey rows pulled from the input into a JFIF file on our stream.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// libjpeg's header needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "driver.h"
#include "flib/error.h"
#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

// The library's error manager: an error ends only this step, through a jump back to the encoder.
struct error_manager {
  jpeg_error_mgr library;
  std::jmp_buf back;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void error_exit(j_common_ptr cinfo) {
  auto *errors = reinterpret_cast<error_manager *>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->back, 1);
}

// Compressed bytes go through flib's stream, so that pipe names, standard output and .Z names work as for
// every other writer.
struct stream_destination {
  jpeg_destination_mgr library;
  fl_stream *stream;
  bool write_failed;
  JOCTET buffer[65536];
};

stream_destination &destination_of(j_compress_ptr cinfo) {
  return *reinterpret_cast<stream_destination *>(cinfo->dest);
}

void init_destination(j_compress_ptr cinfo) {
  stream_destination &d = destination_of(cinfo);
  d.library.next_output_byte = d.buffer;
  d.library.free_in_buffer = sizeof d.buffer;
}

void put_bytes(j_compress_ptr cinfo, size_t n) {
  stream_destination &d = destination_of(cinfo);
  if (n && fl_write(d.stream, d.buffer, int64_t(n)) != int64_t(n)) {
    d.write_failed = true;
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
  put_bytes(cinfo, sizeof destination_of(cinfo).buffer);
  init_destination(cinfo);
  return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
  put_bytes(cinfo, sizeof destination_of(cinfo).buffer - destination_of(cinfo).library.free_in_buffer);
}

// The quality: JPEG_QUALITY (a text that is no number reads as 0) or 75, then -q when given.
bool quality_of(const conversion &c, int &quality) {
  const char *env = std::getenv("JPEG_QUALITY");
  quality = env ? std::atoi(env) : 75;
  if (c.settings.jpeg_quality) return std::sscanf(c.settings.jpeg_quality->c_str(), "%d", &quality) == 1;
  return true;
}

enum class jpeg_outcome { done, read_failed, library_failed, write_failed };

struct jpeg_job {
  int width, height, quality;
  bool colour;
};

// Everything the library may jump out of is plain data owned by the caller.
jpeg_outcome encode(const jpeg_job &job, jpeg_compress_struct &cinfo, error_manager &errors,
                    stream_destination &dest, input_rows &rows, JSAMPLE *line) {
  cinfo.err = jpeg_std_error(&errors.library);
  errors.library.error_exit = error_exit;
  if (setjmp(errors.back)) {
    jpeg_destroy_compress(&cinfo);
    return dest.write_failed ? jpeg_outcome::write_failed : jpeg_outcome::library_failed;
  }
  jpeg_create_compress(&cinfo);
  cinfo.image_width = JDIMENSION(job.width);
  cinfo.image_height = JDIMENSION(job.height);
  cinfo.input_components = job.colour ? 3 : 1;
  cinfo.in_color_space = job.colour ? JCS_RGB : JCS_GRAYSCALE;
  cinfo.data_precision = 8;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, job.quality, FALSE);
  dest.library.init_destination = init_destination;
  dest.library.empty_output_buffer = empty_output_buffer;
  dest.library.term_destination = term_destination;
  cinfo.dest = &dest.library;
  jpeg_start_compress(&cinfo, TRUE);

  JSAMPROW lines[1] = {line};
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t *row = rows.next();
    if (!row) {
      jpeg_destroy_compress(&cinfo);
      return jpeg_outcome::read_failed;
    }
    for (int x = 0; x < job.width; ++x) {
      if (job.colour) {
        line[3 * x] = red8(row, x);
        line[3 * x + 1] = green8(row, x);
        line[3 * x + 2] = blue8(row, x);
      } else {
        line[x] = green8(row, x);
      }
    }
    jpeg_write_scanlines(&cinfo, lines, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return jpeg_outcome::done;
}

}  // namespace

void write_jpeg(const conversion &c) {
  int quality = 75;
  if (!quality_of(c, quality)) {
    std::fputs(usage_line(c.program).c_str(), stderr);
    fl_exit(1);
  }
  input_shape in;
  if (!read_shape(c.input, in)) return report(c, c.input_name);
  fl_image_set_flags(c.input, FL_IMG_TOP_FIRST, 1);
  const jpeg_job job{in.width, in.height, quality, in.colour() && !in.no_colour()};

  output_stream out(c.output_name, "w");
  if (!out) return report(c, c.output_name);
  auto dest = std::make_unique<stream_destination>();
  dest->stream = out.get();
  jpeg_compress_struct cinfo{};
  error_manager errors{};
  input_rows rows(c.input, in.width);
  std::vector<JSAMPLE> line(size_t(in.width) * 3);
  switch (encode(job, cinfo, errors, *dest, rows, line.data())) {
    case jpeg_outcome::done:
      if (out.close() != 0) report(c, c.output_name);
      break;
    case jpeg_outcome::read_failed:
      report(c, c.input_name);
      break;
    case jpeg_outcome::write_failed:
      report(c, c.output_name);
      break;
    case jpeg_outcome::library_failed:
      fail(c);
      if (!c.settings.silent)
        std::fprintf(stderr, "%s, file %s : %s\n", c.program, fl_base_name(c.output_name.c_str()),
                     errors.message);
      break;
  }
}
