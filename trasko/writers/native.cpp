// The native image file writer: copies the input's header, fields and rows to a native image file.
#include <cstdio>

#include "flib/access.h"
#include "flib/error.h"
#include "flib/image.h"
#include "flib/stream.h"
#include "writers/writer_support.h"

void write_native(const conversion &c) {
  // Images written from here on never go through the user's output converter.
  fl_image_options(FL_OPT_NO_OUTPUT_CONVERTER, 1);
  fl_image *in = c.input;
  int width = 0, height = 0;
  if (fl_image_get_size(in, &width, &height) != 0) {
    return report(c, c.input_name);
  }
  fl_image *out = fl_image_open(c.output_name.c_str(), "w");
  if (out == nullptr) {
    return report(c, c.output_name);
  }
  if (c.settings.verbose)
    std::fprintf(stderr, "%s : converting %s to %s, IL format %dx%d\n", c.program,
                 fl_base_name(c.input_name.c_str()), fl_base_name(c.output_name.c_str()), width, height);

  int x = 0, y = 0;
  fl_image_get_origin(in, &x, &y);
  fl_image_set_size(out, width, height);
  fl_image_set_origin(out, x, y);
  fl_image_set_channels(out, static_cast<unsigned>(fl_image_get_channels(in)));
  if (c.settings.map_mode || (in->image_flags & FL_IMG_TOP_FIRST)) {
    fl_image_set_flags(in, FL_IMG_TOP_FIRST, 1);
    fl_image_set_flags(out, FL_IMG_TOP_FIRST, 1);
  }
  if (fl_image_get_depth(in) == 2) {
    fl_image_set_depth(out, 2);
    fl_image_set_flags(in, FL_IMG_DEEP, 1);
  }
  fl_image_copy_fields(out, in);
  // Rows go across as they come, so the output says what they are: straight colour stays recorded.
  if (int mode = fl_image_get_alpha_mode(in); mode >= 0) fl_image_set_alpha_mode(out, mode);

  for (int row = 0; row < height; ++row) {
    uint8_t *colour = nullptr, *depth = nullptr;
    if (fl_image_get_row(in, &colour, &depth) != 0) {
      report(c, c.input_name);
      break;
    }
    if (fl_image_put_row(out, colour, depth) != 0) {
      report(c, c.output_name);
      break;
    }
  }
  if (fl_image_close(out) != 0) report(c, c.output_name);
}
