// What every output writer is given, and the writers the format table points to.
#pragma once

#include <string>

#include "settings.h"

struct fl_image;
struct format_row;

// The run state of one conversion step. The writer reads the open input and writes the output name;
// it reports its own failures (unless silent) and never closes the input.
struct conversion {
  const trasko_settings &settings;
  const char *program;
  fl_image *input;
  std::string input_name;   // after frame substitution
  std::string output_name;  // after frame substitution
  const format_row &row;
  // Set by a writer that could not do the whole job (also when silent); the driver counts the step.
  mutable bool failed = false;
};

using writer_fn = void (*)(const conversion &);

void write_native(const conversion &c);
