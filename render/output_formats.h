// The output formats of the render flags: which codes this suite writes, and how.
#pragma once

#include <string>

namespace krender {

struct output_format {
  int code;
  const char *name;       // as messages name it
  const char *word;       // the converter's format word behind the stream; null: the native format
  const char *extension;  // appended to image names
  int bytes;              // bytes per channel
  bool writable;
  bool floats = false;    // written from the float frame by our own writer (OpenEXR), unclamped
  bool straight = false;  // the format holds colour not multiplied by alpha (PNG, Targa)
};

// The row of the code; a row with writable false for codes without one.
output_format find_format(int code);

}  // namespace krender
