// Writing a neutral picture as one native image through flib's image layer.
#pragma once

#include <string>

#include "picture.h"

namespace pelk {

// Writes the picture to the stream of that name (e.g. "stdout"); 0, or flib's error code with the current
// error set.
int write_native(const picture &pic, const char *stream_name);

}  // namespace pelk
