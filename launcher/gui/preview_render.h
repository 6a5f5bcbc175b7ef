// The picture of the scene that the main window shows: the scene at a moment through one camera, at a small
// size, over the interface's background colour.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "interface_prefs.h"
#include "scene_model.h"

struct preview_image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows from the top down
  std::vector<std::string> notes;  // what the picture lacks (textures that could not be read)
};

struct preview_request {
  std::string camera;  // empty: "persp", else the first camera
  int width = 320, height = 240;
  double time = 1;
  int threads = 2;
  rgb_colour background{0.36, 0.38, 0.42};
  // Where relative texture names are looked up after the working directory (as a batch render does).
  std::vector<std::string> texture_dirs;
  // Told the finished fraction after each band of rows, when set.
  std::function<void(double)> progress;
};

// False with a message when the scene has no such camera.
bool render_preview(const kscene::scene_model &scene, const preview_request &request, preview_image &out,
                    std::string &error);

// A short text that changes whenever what the preview shows may change.
std::string preview_fingerprint(const kscene::scene_model &scene);
