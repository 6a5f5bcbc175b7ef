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
  // When set, the picture is made band by band: out holds the background at first, then each band as it is
  // done, and this is told how many rows from the top are finished.
  std::function<void(const preview_image &, int rows_done)> band_done;
  // Asked between bands (when set): true drops the picture, which is then no longer wanted.
  std::function<bool()> cancelled;
};

// False with a message when the scene has no such camera, and false with an empty message when the picture
// was dropped on request.
bool render_preview(const kscene::scene_model &scene, const preview_request &request, preview_image &out,
                    std::string &error);
// The picture of the background colour alone.
void fill_background(preview_image &out, int width, int height, const rgb_colour &background);

// A short text that changes whenever what the preview shows may change.
std::string preview_fingerprint(const kscene::scene_model &scene);
