// The converter's movie run: every frame of the sequence into one movie file.
#pragma once

#include <functional>

#include "driver.h"

class colour_step;

// Writes the sequence's frames as one movie under the output name (staged: the file appears only when every
// frame went in). Says what failed unless silent; true when the movie was made.
bool write_movie(const trasko_settings &settings, const char *program, colour_step *colour,
                 const std::string &movie, int64_t count, const std::function<step_input(int64_t)> &input_of,
                 const format_row &row);
