// Output side of the access layer: names with a foreign format word go through "trasko -st <word>".
#include <cstring>
#include <string_view>

#include "access_internal.h"
#include "flib/access.h"
#include "flib/error.h"

namespace fl_access {
namespace {

// In this order: the first word that the name has as extension wins (".tif" does not match "x.tiff").
constexpr const char *output_words[] = {
    "ost", "qrg",  "rgb", "rla", "tga", "vst", "ppm",  "yuvs", "yuv", "qtl", "pxb", "tif",
    "cin", "tiff", "lff", "pri", "pic", "jpg", "jpeg", "jfif", "dib", "bmp", "png", "exr",
};

bool is_pipe_name(const std::string &name) {
  return name.rfind("pipe:", 0) == 0 || name.rfind("|", 0) == 0;
}

// The extension test without its exclusion of pipe names (option 0x2 asks for pipes to be checked too).
bool has_word(const std::string &name, std::string_view word) {
  for (size_t at = name.find('.'); at != std::string::npos; at = name.find('.', at + 1)) {
    if (name.compare(at + 1, word.size(), word) != 0) continue;
    size_t after = at + 1 + word.size();
    if (after == name.size() || name[after] == ',' || name[after] == '.') return true;
  }
  return false;
}

}  // namespace

// The name's final extension decides when it is a format word (logo.rgb.tga is Targa); otherwise the first
// word of the list that stands inside the name, as in out.tga.0001 or out.tga.Z.
const char *output_word(const std::string &name) {
  const size_t dot = name.rfind('.');
  const size_t slash = name.find_last_of("/\\");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    for (const char *w : output_words)
      if (name.compare(dot + 1, std::string::npos, w) == 0) return w;
  for (const char *w : output_words)
    if (has_word(name, w)) return w;
  return nullptr;
}

// Puts the output filter or the output converter between the image and its stream, as the name asks.
// 0, or 111 when it cannot be started.
int attach_output(fl_image *img) {
  unsigned options = image_options();
  if (is_pipe_name(img->name) && !(options & FL_OPT_CHECK_PIPES)) return 0;
  converter c;
  if (const char *word = output_word(img->name)) {
    c = output_filter(word);
  } else {
    if (options & FL_OPT_NO_OUTPUT_CONVERTER) return 0;
    c = output_converter();
    if (c.command.empty()) return 0;
  }
  if (start_filter(img, argument_vector(c, {}), "w") != started::ok) return fl_set_error(FL_NO_CONVERTER);
  return 0;
}

}  // namespace fl_access
