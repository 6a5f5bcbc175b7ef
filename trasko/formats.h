// The output format table: one row per format word, in the order that decides ties.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "writers/writer.h"

enum class format_variant {
  none,
  rgb_colour,
  rgb_icon,
  rgb_grey,
  yuv_plain,
  yuv_square,
  tiff_none,
  tiff_lzw
};

// The colour a format's writer wants: straight (colour not multiplied by alpha: PNG, Targa), associated (EXR,
// TIFF with its associated-alpha tag, the film formats, and every format without alpha, which shows the
// picture over black), or the input's own (the native format, which records which it holds).
enum class format_alpha { straight, associated, kept };

struct format_row {
  const char *name;
  writer_fn writer;  // null for movies, which the driver writes across the whole sequence
  format_variant variant;
  format_alpha alpha;
  bool whole_sequence = false;  // every frame goes into one file (movies)
};

// Asks the input for rows in the colour form the row's writer wants.
void ask_alpha_form(fl_image *input, const format_row &row);

std::span<const format_row> format_table();

// The row used when nothing in the table matches: the native image file.
const format_row &native_fallback_row();

// True when ".<word>" occurs in the subject followed by its end, ',' or '.'; never for pipe names.
bool has_extension(std::string_view subject, std::string_view word);

// The row for an output: the -t word when a row takes it, else the output name's extension, else native.
const format_row &choose_format(std::string_view output_name, const std::optional<std::string> &format_word);
