// A batch render: every frame of the range for every chosen camera and render layer, written as images,
// with a progress line per image and a summary.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "output_naming.h"
#include "render_settings.h"
#include "scene_model.h"

namespace krender {

struct batch_outcome {
  int written = 0;
  int kept = 0;  // existing images left in place (-rep)
  int failed = 0;
  bool stopped = false;  // ended before the last image (an error without -cont, a missing texture with -amt)
};

// Renders the scene as the settings say; active holds the selected objects (used when render-all is off).
// Progress goes to out, errors to err. Settings that make the render impossible (a format that cannot be
// written, an unknown camera or render layer, a bad size or frame range) fail before any frame.
batch_outcome run_batch(const kscene::scene_model &scene, const render_settings &settings,
                        const std::vector<std::string> &active, FILE *out, FILE *err);

// How a batch names its images, known before any frame: one key per image of a frame (camera and layer; the
// frame fields left at 0) and the format's extension, for image_path. Runs the same checks as run_batch
// before its first frame; false with the reason when they fail.
struct image_naming {
  std::vector<image_key> keys;
  std::string extension;
};
bool plan_naming(const kscene::scene_model &scene, const render_settings &s, image_naming &naming,
                 std::string &error);

// The exit status of a batch: 0 when every image was written or kept.
inline int batch_status(const batch_outcome &o) {
  return o.failed > 0 || o.stopped ? 1 : 0;
}

}  // namespace krender
