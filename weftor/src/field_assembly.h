// Assembling one frame: an odd and an even field image interleaved into one image of twice the height.
#pragma once

#include <string>

// Results of one frame.
enum : int {
  ASSEMBLED = 0,
  ASSEMBLY_FAILED = -1,
  DIFFERENT_SIZES = -2,
  EMPTY_IMAGE = -3,
  MISSING_FIELD = -4,  // an input file is not there
};

// Reads both fields and writes the frame through ROK; messages go to standard error.
int assemble_frame(const std::string &odd, const std::string &even, const std::string &output);

// The extension ROK is given for an output name: from its last '.' (searched from the next-to-last
// character backwards), or the whole name when it has none.
std::string output_extension(const std::string &name);
