// Image names built from the render settings, one per frame, camera and layer.
#include "output_naming.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "flib/access.h"

namespace krender {

// Builds the path of one image. image_path joins directory, layer, base name and frame part;
// extension_number picks the number for the frame part and frame_extension turns it into text. The
// layer goes in once, as a subdirectory or as a suffix of the base name.
std::string frame_extension(double number, int padding) {
  padding = std::clamp(padding, 0, 32);
  double whole = std::trunc(number);
  std::string sign = number < 0 ? "-" : "";
  char digits[64];
  // Padding counts digits only, as the sign is put in front afterwards: -5 with padding 4 becomes
  // -0005. The sign comes from the number itself, so -0.5 keeps its minus though its whole part is
  // zero.
  std::snprintf(digits, sizeof digits, "%0*.0f", padding, std::fabs(whole));
  std::string text = sign + digits;
  if (number != whole) {
    // The fraction as the shortest decimal that names it, without the leading zero.
    std::string fraction = fl_number_string(std::fabs(number - whole));
    if (size_t dot = fraction.find('.'); dot != std::string::npos) text += fraction.substr(dot);
  }
  return text;
}

double extension_number(const render_settings &s, int frame_index, double frame) {
  if (!s.start_extension && !s.by_extension) return frame;
  // With a start of 10 and a step of 5, frame index 2 is named 20. If only the step is given,
  // counting starts at start_frame.
  return s.start_extension.value_or(s.start_frame) + frame_index * s.by_extension.value_or(1.0);
}

std::string image_path(const render_settings &s, const image_key &key, const char *extension) {
  std::string path;
  if (!s.render_directory.empty()) path = s.render_directory + "/";
  if (!key.layer.empty() && s.render_subdirs) path += key.layer + "/";
  std::string base = s.image.empty() ? s.scene_name : s.image;
  if (s.kova_extension) base += "." + s.scene_name;
  if (key.several_cameras) base += "_" + key.camera;
  if (!key.layer.empty() && !s.render_subdirs) base += "_" + key.layer;
  path += base + "." + frame_extension(extension_number(s, key.frame_index, key.frame), s.padding);
  if (s.kova_format && extension && *extension) path += std::string(".") + extension;
  return path;
}

}  // namespace krender
