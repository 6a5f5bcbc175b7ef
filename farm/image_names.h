// A render's image names, derived as the renderer derives them: kovabatch reports how it names its images
// (its resolved settings, one key per camera and layer, the format's extension) and the farm applies the
// renderer's own naming function to every frame of the run.
#pragma once

#include <string>
#include <vector>

#include "output_naming.h"
#include "run_folder.h"

struct render_naming {
  krender::render_settings settings;  // the naming fields only, and the range the render would make
  std::vector<krender::image_key> keys;
  std::string extension;
};

// Reads the report kovabatch writes ("KEY LENGTH" lines, each followed by its value); false with the reason.
bool parse_render_naming(const std::string &text, render_naming &naming, std::string &error);

// Runs kovabatch with the render's arguments, asking only for its naming (nothing is rendered); the scene
// must open and the render's own checks pass. text receives the report as it stands, for the run folder.
bool ask_render_naming(const std::string &kovabatch, const std::vector<std::string> &render_args,
                       render_naming &naming, std::string &text, std::string &error);

// One entry of the report; a later entry of the same key replaces an earlier one (the run's own numbering
// is written after kovabatch's report).
std::string naming_entry(const std::string &key, const std::string &value);
// The run folder's naming.txt.
bool run_naming(const run_record &run, render_naming &naming, std::string &error);

// The absolute paths of the images of one frame, at its position in the run (which -se/-be numbering uses).
std::vector<std::string> frame_images(const render_naming &naming, const std::string &cwd, double frame,
                                      size_t index);
