// One run per output name: a run claims the names it writes (kept in its run folder) and leaves a pointer
// to its run folder in the output folder, so that any kovafarm starting a run there finds it.
#pragma once

#include <string>
#include <vector>

#include "image_names.h"
#include "run_folder.h"
#include "work.h"

// The names a run writes: a conversion's output files; a render's images as the renderer names them.
std::vector<std::string> output_names(const work_plan &plan, const std::vector<frame_item> &frames,
                                      const std::string &cwd, const render_naming &naming);
// Claims the names for the run; false with a message naming the live run that already writes any of them.
bool claim_outputs(const run_record &run, const std::string &out_dir, const std::vector<std::string> &names,
                   std::string &error);
// Gives the names up (the run has ended).
void release_outputs(const run_record &run);
// Removes a run folder that never ran (refused before anything was submitted).
void remove_run_folder(const std::string &dir);
