// The converter's movie run: every frame of the sequence into one movie file.
#pragma once

#include "driver.h"

class colour_step;

// Writes the sequence's frames as one movie under the output name (staged: the file appears only when every
// frame went in). Says what failed unless silent; true when the movie was made.
bool write_movie(const trasko_settings &settings, const char *program, colour_step *colour,
                 const chosen_names &names, const sequences &seq, const format_row &row);
