// The output format table and the choice of a row for an output name or a -t word.
#include "formats.h"

#include "flib/image.h"
#include "writers/writers.h"

namespace {

using v = format_variant;
using a = format_alpha;

// Both searches in first_match stop at the first row that fits, so the order here settles ties:
// "x.png.tga.0001" takes the tga row, which stands above png. Words are compared exactly, so
// "A.PNG" matches no row. The mov and mp4 rows have no writer, so a caller must check for that
// before calling it.
const format_row table[] = {
    {"img", write_native, v::none, a::kept},
    {"iff", write_native, v::none, a::kept},
    {"vrx", write_native, v::none, a::kept},
    {"rgb", write_rgb, v::rgb_colour, a::associated},
    {"qrg", write_rgb, v::rgb_colour, a::associated},
    {"icon", write_rgb, v::rgb_icon, a::associated},
    {"bw", write_rgb, v::rgb_grey, a::associated},
    {"tga", write_targa, v::none, a::straight},
    {"vst", write_targa, v::none, a::straight},
    {"yuv", write_yuv, v::yuv_plain, a::associated},
    {"qtl", write_yuv, v::yuv_plain, a::associated},
    {"yuvs", write_yuv, v::yuv_square, a::associated},
    {"ppm", write_ppm, v::none, a::associated},
    {"ost", write_ostra, v::none, a::associated},
    {"bmp", write_bmp, v::none, a::associated},
    {"dib", write_bmp, v::none, a::associated},
    {"rla", write_rla, v::none, a::associated},
    {"tif", write_tiff, v::tiff_none, a::associated},
    {"tiff", write_tiff, v::tiff_lzw, a::associated},
    {"jpg", write_jpeg, v::none, a::associated},
    {"jpeg", write_jpeg, v::none, a::associated},
    {"jfif", write_jpeg, v::none, a::associated},
    {"png", write_png, v::none, a::straight},
    {"pxb", write_pxb, v::none, a::associated},
    {"cin", write_cineon, v::none, a::associated},
    {"gif", write_gif, v::none, a::associated},
    {"lff", write_lff, v::none, a::associated},
    {"pri", write_lff, v::none, a::associated},
    {"pic", write_pic, v::none, a::associated},
    {"exr", write_exr, v::none, a::associated},
    {"mov", nullptr, v::none, a::associated, true},
    {"mp4", nullptr, v::none, a::associated, true},
};

// Kept out of the table because its empty word would equal the empty extension of a name ending in
// a dot.
const format_row fallback{"", write_native, v::none, a::kept};

bool is_pipe_name(std::string_view name) { return name.starts_with("|") || name.starts_with("pipe:"); }

// The name's final extension decides when it is a format word (logo.bw.png is PNG); otherwise the first
// row whose word stands inside the name, as in image_out.tga.0001 or x.tga.Z.
const format_row *first_match(std::string_view subject) {
  if (is_pipe_name(subject)) return nullptr;
  const size_t dot = subject.rfind('.');
  const size_t slash = subject.find_last_of("/\\");
  // A dot before the last slash belongs to a directory, so "v1.2/frame" has no final extension to
  // compare.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const std::string_view last = subject.substr(dot + 1);
    for (const format_row &row : table)
      if (last == row.name) return &row;
  }
  // For "image_out.tga.0001" the final extension "0001" equals no word, and this pass then finds
  // ".tga" followed by a dot.
  for (const format_row &row : table)
    if (has_extension(subject, row.name)) return &row;
  return nullptr;
}

}  // namespace

std::span<const format_row> format_table() { return table; }

void ask_alpha_form(fl_image *input, const format_row &row) {
  // A kept row leaves the input's mode as it is, so the native writer gets the form the input
  // already has.
  if (row.alpha == format_alpha::kept) return;
  fl_image_set_alpha_mode(input,
                         row.alpha == format_alpha::straight ? FL_ALPHA_STRAIGHT : FL_ALPHA_ASSOCIATED);
}

const format_row &native_fallback_row() { return fallback; }

bool has_extension(std::string_view subject, std::string_view word) {
  if (is_pipe_name(subject)) return false;
  const std::string dotted = "." + std::string(word);
  // A hit followed by other letters doesn't end the search: in "a.tiffany.tiff" the word "tiff"
  // fails at the first place and fits at the second. For the same reason "tif" doesn't take
  // ".tiff".
  for (size_t at = subject.find(dotted); at != std::string_view::npos; at = subject.find(dotted, at + 1)) {
    const size_t after = at + dotted.size();
    // The end test comes first, so the index after it stays inside the subject.
    if (after == subject.size() || subject[after] == ',' || subject[after] == '.') return true;
  }
  return false;
}

const format_row &choose_format(std::string_view output_name, const std::optional<std::string> &format_word) {
  // The added dot lets the word go through the same search as a name: "png" becomes ".png". A word
  // that no row takes is passed over and the output name decides.
  if (format_word)
    if (const format_row *row = first_match("." + *format_word)) return *row;
  if (const format_row *row = first_match(output_name)) return *row;
  return fallback;
}
