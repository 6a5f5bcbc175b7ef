// Names of rendered images: image name, scene name, camera, layer, frame extension and format extension.
#pragma once

#include <string>

#include "render_settings.h"

namespace krender {

// What tells one image of a render from another.
struct image_key {
  std::string camera;  // appended when several cameras render
  bool several_cameras = false;
  std::string layer;    // render layer rendered on its own; empty for the whole scene
  int frame_index = 0;  // 0 for the first frame of the range
  double frame = 1;
};

// The frame number as it appears in names: whole numbers padded with zeros, others with their fraction.
std::string frame_extension(double number, int padding);
// The number that names the frame: the frame itself, or the extension numbering when -se or -be is given.
double extension_number(const render_settings &s, int frame_index, double frame);
// The path of one image: [directory/][layer/]image[.scene][_camera][_layer].frame[.extension].
std::string image_path(const render_settings &s, const image_key &key, const char *extension);

}  // namespace krender
