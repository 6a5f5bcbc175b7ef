// Writing a rendered frame: the native format with colour, alpha and depth, or any format of the converter
// behind the stream; written under a temporary name and renamed when complete.
#pragma once

#include <string>

#include "frame_render.h"
#include "output_formats.h"

namespace krender {

// Writes the frame to the path; false with a message when it could not be written (nothing is left
// under the path then, and an existing file there is kept).
bool write_image(const std::string &path, const output_format &format, const frame_buffer &frame,
                 std::string &error);

}  // namespace krender
