// Opening input images for the driver through the access layer, with the format option's converter.
#include "image_source.h"

#include "flib/access.h"

fl_image *open_input_image(const char *name, const char *format_word) {
  fl_set_input_format(format_word);
  return fl_image_open(name, "r");
}
