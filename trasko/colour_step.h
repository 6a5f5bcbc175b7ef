// The converter's colour step: pictures taken through a colour conversion or a display transform of the
// colour configuration between the input's rows and the writer.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "colour/config.h"
#include "colour/rows.h"
#include "settings.h"

struct fl_image;
struct format_row;

class colour_step {
 public:
  // Loads the configuration in force (-ocio, $OCIO, the suite's own; those that do not load are told on
  // standard error) and checks every name the options give. `problem` is set, and nothing else done, when
  // a name is unknown or no configuration loads.
  colour_step(const trasko_settings &settings, const char *program, std::string &problem);

  // An image that reads `input` through the colour step and hands its rows to the writer of `row` in the
  // form and precision the writer asks for; it owns the input and closes it when closed itself. Null with
  // the current error set when the input's header cannot be read; `note` tells the spaces (for -v).
  fl_image *wrap(fl_image *input, const std::string &input_name, const format_row &row, std::string &note);

 private:
  const colour::row_transform &transform_from(const std::string &space);

  colour::OCIO::ConstConfigRcPtr config_;
  std::string from_, to_, display_, view_;
  // One transform per source space, made on first use and kept for the whole sequence.
  std::map<std::string, std::shared_ptr<const colour::row_transform>> transforms_;
};
