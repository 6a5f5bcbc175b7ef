// Rendered frames as OpenEXR files: the float colour and alpha as half, the depth as float, unclamped.
#pragma once

#include <string>

#include "frame_render.h"

namespace krender {

// Writes the frame into the open file (the descriptor stays the caller's); false with a message.
bool write_exr(int fd, const frame_buffer &frame, std::string &error);

}  // namespace krender
