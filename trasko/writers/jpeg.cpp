// The JPEG writer: libjpeg compresses RGB or grey rows pulled from the input into a JFIF file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// libjpeg's header needs FILE and size_t declared before it.
#include <jpeglib.h>

#include "driver.h"
#include "flib/error.h"
#include "writers/writer_support.h"
#include "writers/writers.h"

namespace {

// The library's error manager, with room for a message of our own (a row that cannot be read).
struct error_manager {
  jpeg_error_mgr library;
  const char *text = nullptr;
};

// Prints the message and a line end, releases the library's memory and ends the converter.
[[noreturn]] void error_exit(j_common_ptr cinfo) {
  auto *errors = reinterpret_cast<error_manager *>(cinfo->err);
  if (errors->text) {
    std::fprintf(stderr, "%s\n", errors->text);
  } else {
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    std::fprintf(stderr, "%s\n", message);
  }
  jpeg_destroy(cinfo);
  fl_exit(1);
}

// The quality: JPEG_QUALITY (a text that is no number reads as 0) or 75, then -q when given.
bool quality_of(const conversion &c, int &quality) {
  const char *env = std::getenv("JPEG_QUALITY");
  quality = env ? std::atoi(env) : 75;
  if (c.settings.jpeg_quality) return std::sscanf(c.settings.jpeg_quality->c_str(), "%d", &quality) == 1;
  return true;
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
  const bool colour = in.colour() && !in.no_colour();

  // Pipes and memory names are not offered here: standard output by its name, else a plain file.
  const bool to_stdout = c.output_name == "stdout";
  FILE *file = to_stdout ? stdout : std::fopen(c.output_name.c_str(), "wb");
  if (!file) {
    fl_set_system_error(errno);
    return report(c, c.output_name);
  }

  jpeg_compress_struct cinfo;
  error_manager errors;
  cinfo.err = jpeg_std_error(&errors.library);
  errors.library.error_exit = error_exit;
  jpeg_create_compress(&cinfo);
  cinfo.image_width = JDIMENSION(in.width);
  cinfo.image_height = JDIMENSION(in.height);
  cinfo.input_components = colour ? 3 : 1;
  cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  cinfo.data_precision = 8;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, FALSE);
  jpeg_stdio_dest(&cinfo, file);
  jpeg_start_compress(&cinfo, TRUE);

  input_rows rows(c.input, in.width);
  std::vector<JSAMPLE> line(size_t(in.width) * 3);
  JSAMPROW lines[1] = {line.data()};
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t *row = rows.next();
    if (!row) {
      errors.text = fl_error_text(fl_get_error());
      error_exit(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    for (int x = 0; x < in.width; ++x) {
      if (colour) {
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
  if (to_stdout) {
    if (std::fflush(file) != 0) report(c, c.output_name);
  } else if (std::fclose(file) != 0) {
    fl_set_system_error(errno);
    report(c, c.output_name);
  }
}
