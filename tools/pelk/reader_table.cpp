// Recognition of a foreign image: the readers in one table, searched by magic, hint word and plausibility.
#include <cctype>

#include "readers.h"

namespace pelk {

namespace {

// Formats with a magic number come first; the order among weak checks matters (most specific first).
const reader_entry table[] = {
    {"png", "png", is_png, nullptr, read_png, need_png},
    {"jpeg", "jpg jpeg jpe jfif", is_jpeg, nullptr, read_jpeg, need_jpeg},
    {"tiff", "tif tiff", is_tiff, nullptr, read_tiff, need_tiff},
    {"gif", "gif", is_gif, nullptr, read_gif, need_gif},
    {"exr", "exr", is_exr, nullptr, read_exr, need_exr},
    {"pic", "pic si softimage", is_pic, nullptr, read_pic, need_pic},
    {"cin", "cin cineon", is_cineon, nullptr, read_cineon, need_cineon},
    {"rgb", "rgb rgba qrg icon bw sgi int inta", is_rgb, nullptr, read_rgb, need_rgb},
    {"lff", "lff pri", is_lff, nullptr, read_lff, need_lff},
    {"pxb", "pxb", is_pxb, nullptr, read_pxb, need_pxb},
    {"bmp", "bmp dib", is_bmp, nullptr, read_bmp, need_bmp},
    {"ppm", "ppm pgm pbm pnm", is_ppm, nullptr, read_ppm, need_ppm},
    {"yuv", "yuv qtl yuvs", nullptr, is_yuv, read_yuv, need_yuv},
    {"rla", "rla", nullptr, is_rla, read_rla, need_rla},
    {"ost", "ost ostra", nullptr, is_ostra, read_ostra, need_ostra},
    {"tga", "tga vst targa icb vda", nullptr, is_tga, read_tga, need_tga},
};

// The cast matters because std::tolower is undefined for negative values, which a plain char above
// 127 can be.
std::string lower(std::string s) {
  for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Matches whole words only: in "tif tiff", "tif" matches the first word and "tiff" the second, but
// "ti" matches neither. The word must already be in lower case.
bool has_word(const char *list, const std::string &word) {
  std::string l = list;
  size_t start = 0;
  while (start <= l.size()) {
    size_t end = l.find(' ', start);
    // The last word has no blank after it, so it ends with the list; start then passes l.size()
    // and the loop stops.
    if (end == std::string::npos) end = l.size();
    if (l.compare(start, end - start, word) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

// The span views the static table, so it stays valid and keeps the search order.
std::span<const reader_entry> reader_table() {
  return table;
}

const reader_entry *reader_by_word(const std::string &word) {
  std::string w = lower(word);
  size_t dot = w.rfind('.');
  if (dot != std::string::npos) w = w.substr(dot + 1);
  // A word ending in '.' leaves nothing to look up.
  if (w.empty()) return nullptr;
  for (const reader_entry &r : table)
    if (w == r.name || has_word(r.extensions, w)) return &r;
  return nullptr;
}

const reader_entry *recognise(bytes_in in, const std::string &hint) {
  for (const reader_entry &r : table)
    if (r.magic && r.magic(in)) return &r;
  // The hinted reader is returned without running its content tests, so its decoder may meet data
  // of another format.
  if (const reader_entry *r = reader_by_word(hint)) return r;
  // Table order decides here: is_yuv looks only at the size, so without a usable hint 699840 bytes
  // (720 * 2 * 486) are taken as yuv before is_tga is asked.
  for (const reader_entry &r : table)
    if (r.plausible && r.plausible(in)) return &r;
  return nullptr;
}

}  // namespace pelk
