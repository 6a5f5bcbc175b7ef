// The table of readers: each foreign format's name, extensions, content tests and decoder.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "picture.h"

namespace pelk {

using bytes_in = std::span<const uint8_t>;
using content_test = bool (*)(bytes_in);
using decoder = picture (*)(bytes_in, const limits &);
// The most bytes a file of the format can need for the picture its first bytes declare; it throws
// bad_input (a truncated one when the bytes given end before the answer is known).
using input_need = uint64_t (*)(bytes_in head);

struct reader_entry {
  const char *name;        // the format word, as in "pelk -f <word>"
  const char *extensions;  // blank-separated words that also choose it, lower case
  content_test magic;      // a sure sign of the format, or null when the format has none
  content_test plausible;  // a weaker check used only when nothing else decides, or null
  decoder read;
  input_need need;
};

// One function pair per reader file (read_<format>.cpp).
#define PELK_READER(fmt)                              \
  bool is_##fmt(bytes_in in);                         \
  picture read_##fmt(bytes_in in, const limits &lim); \
  uint64_t need_##fmt(bytes_in head);

PELK_READER(png)
PELK_READER(jpeg)
PELK_READER(tiff)
PELK_READER(gif)
PELK_READER(tga)
PELK_READER(bmp)
PELK_READER(ppm)
PELK_READER(rgb)
PELK_READER(ostra)
PELK_READER(rla)
PELK_READER(pic)
PELK_READER(cineon)
PELK_READER(pxb)
PELK_READER(lff)
PELK_READER(yuv)
PELK_READER(exr)
#undef PELK_READER

std::span<const reader_entry> reader_table();

// The reader for a format word or extension (case ignored; for "0001.tga" the text after the last
// '.' counts), or null.
const reader_entry *reader_by_word(const std::string &word);

// Recognition: the content's magic first, then the hint word, then the weaker content checks.
// Null when nothing fits.
const reader_entry *recognise(bytes_in in, const std::string &hint);

}  // namespace pelk
