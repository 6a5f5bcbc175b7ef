// The output format table and the choice of a row for an output name or a -t word.
#include "formats.h"

#include "writers/writers.h"

namespace {

using v = format_variant;

const format_row table[] = {
    {"img", write_native, v::none},
    {"iff", write_native, v::none},
    {"vrx", write_native, v::none},
    {"rgb", write_rgb, v::rgb_colour},
    {"qrg", write_rgb, v::rgb_colour},
    {"icon", write_rgb, v::rgb_icon},
    {"bw", write_rgb, v::rgb_grey},
    {"tga", write_targa, v::none},
    {"vst", write_targa, v::none},
    {"yuv", write_yuv, v::yuv_plain},
    {"qtl", write_yuv, v::yuv_plain},
    {"yuvs", write_yuv, v::yuv_square},
    {"ppm", write_ppm, v::none},
    {"ost", write_ostra, v::none},
    {"bmp", write_bmp, v::none},
    {"dib", write_bmp, v::none},
    {"rla", write_rla, v::none},
    {"tif", write_tiff, v::tiff_none},
    {"tiff", write_tiff, v::tiff_lzw},
    {"jpg", write_jpeg, v::none},
    {"jpeg", write_jpeg, v::none},
    {"jfif", write_jpeg, v::none},
    {"png", write_png, v::none},
    {"pxb", write_pxb, v::none},
    {"cin", write_cineon, v::none},
    {"gif", write_gif, v::none},
    {"lff", write_lff, v::none},
    {"pri", write_lff, v::none},
    {"pic", write_pic, v::none},
    {"exr", write_exr, v::none},
};

const format_row fallback{"", write_native, v::none};

bool is_pipe_name(std::string_view name) { return name.starts_with("|") || name.starts_with("pipe:"); }

// The name's final extension decides when it is a format word (logo.bw.png is PNG); otherwise the first
// row whose word stands inside the name, as in image_out.tga.0001 or x.tga.Z.
const format_row *first_match(std::string_view subject) {
  if (is_pipe_name(subject)) return nullptr;
  const size_t dot = subject.rfind('.');
  const size_t slash = subject.find_last_of("/\\");
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view last = subject.substr(dot + 1);
    for (const format_row &row : table)
      if (last == row.name) return &row;
  }
  for (const format_row &row : table)
    if (has_extension(subject, row.name)) return &row;
  return nullptr;
}

}  // namespace

std::span<const format_row> format_table() { return table; }

const format_row &native_fallback_row() { return fallback; }

bool has_extension(std::string_view subject, std::string_view word) {
  if (is_pipe_name(subject)) return false;
  const std::string dotted = "." + std::string(word);
  for (size_t at = subject.find(dotted); at != std::string_view::npos; at = subject.find(dotted, at + 1)) {
    const size_t after = at + dotted.size();
    if (after == subject.size() || subject[after] == ',' || subject[after] == '.') return true;
  }
  return false;
}

const format_row &choose_format(std::string_view output_name, const std::optional<std::string> &format_word) {
  if (format_word)
    if (const format_row *row = first_match("." + *format_word)) return *row;
  if (const format_row *row = first_match(output_name)) return *row;
  return fallback;
}
