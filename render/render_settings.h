// Everything one batch render needs to know, resolved from the scene's render settings and the overrides of
// the command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "scene_model.h"

namespace krender {

// A camera named on the command line, with its own aspect ratio and shutter angle when given.
struct camera_choice {
  std::string name;
  std::optional<double> aspect;
  std::optional<double> shutter;
};

struct render_settings {
  double start_frame = 1, end_frame = 1, by_frame = 1;
  std::optional<double> start_extension;  // the first frame number in names (default: the frame itself)
  std::optional<double> by_extension;
  int padding = 4;

  std::string render_directory;  // empty: the current directory
  std::string image;             // image name (default: the scene name)
  std::string scene_name;        // scene file name without directory and extension
  bool kova_extension = false;   // append the scene name
  bool kova_format = true;       // append the format's extension

  int width = 320, height = 240;
  double device_aspect = 0;       // display aspect of the whole image; 0: square pixels
  std::optional<double> aspect;   // film aperture aspect of every camera
  std::optional<double> shutter;  // shutter angle of every camera
  bool ignore_film_gate = true;
  double gamma = 1;

  int samples = 1;
  bool use_filter = false;
  int filter = 0;

  bool ray_trace = true;
  int reflections = 2;
  int shadow_level = 2;
  bool depth_maps = true;
  bool motion_blur = false;
  double motion_blur_by_frame = 1;

  bool texture_filter = true;             // textures averaged over each ray's footprint; off: point sampled
  double background[3] = {0, 0, 0};       // the sky's colour where there is no environment picture
  std::string environment;                // latitude-longitude picture of the sky; empty: none

  int format = 7;

  // Layers: render each renderable render layer separately, or only those named; subdirectories per layer.
  bool each_render_layer = false;
  std::vector<std::string> render_layers;
  bool render_subdirs = false;
  bool render_all = true;  // off: only the active objects render

  std::vector<camera_choice> cameras;  // empty: every renderable camera

  std::optional<int> x_left, x_right, y_low, y_high;
  int threads = 0;                   // 0: every processor
  std::optional<int> max_memory_mb;  // the most the frame's buffers may take
  int tile_height = 0;

  std::vector<std::string> texture_dirs;  // where relative texture names are looked up after the current one
  bool abort_on_missing_texture = false;
  bool dont_replace = false;
  bool continue_on_error = false;
  bool verbose = false;
};

// The scene's own settings (the render settings node).
render_settings settings_from_scene(const kscene::scene_model &scene);

}  // namespace krender
