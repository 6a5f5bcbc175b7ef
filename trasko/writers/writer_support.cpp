// Message lines, input rows and output streams shared by the writers.
#include "writers/writer_support.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "flib/error.h"

// Carries the writers' common path: read_shape checks the input, input_rows delivers its rows and
// output_stream owns the output. Failures meet in fail, which sets the flag for the driver even in
// silent mode, while report and abort_line add a message.
void verbose_line(const conversion &c, const char *format, ...) {
  if (!c.settings.verbose || c.settings.silent) return;
  std::fprintf(stderr, "%s : converting %s to %s, ", c.program, fl_base_name(c.input_name.c_str()),
               fl_base_name(c.output_name.c_str()));
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void report(const conversion &c, const std::string &name) {
  fail(c);
  if (!c.settings.silent) fl_report(name.c_str());
}

void fail(const conversion &c) {
  c.failed = true;
}

void abort_line(const conversion &c) {
  fail(c);
  if (c.settings.silent) return;
  const int code = fl_get_error();
  std::fprintf(stderr, "%s : conversion of %s aborted on error %d, %s\n", c.program,
               fl_base_name(c.input_name.c_str()), code, fl_error_text(code));
}

bool read_shape(fl_image *input, input_shape &shape) {
  if (fl_image_get_size(input, &shape.width, &shape.height) != 0) return false;
  if (shape.width < 1 || shape.height < 1) {
    // Set here because the size call itself succeeded and left callers no error to report.
    fl_set_error(FL_BAD_IMAGE_SIZE);
    return false;
  }
  fl_image_get_origin(input, &shape.x, &shape.y);
  const int channels = fl_image_get_channels(input);
  // A negative result becomes 0, so every channel test answers false.
  shape.channels = channels < 0 ? 0 : unsigned(channels);
  shape.depth = fl_image_get_depth(input) == 2 ? 2 : 1;
  return true;
}

const uint8_t *input_rows::next() {
  if (row_.empty()) {
    // Sized once the writer has chosen depth and layout, which fix the row length.
    row_.assign(std::max(size_t(width_) * 8, fl_image_row_bytes(input_)), 0);
  }
  if (fl_image_read_row(input_, row_.data(), nullptr) != 0) {
    // Gives a failed read a reason when none was recorded, since callers report the current error.
    if (fl_get_error() == 0) fl_set_error(FL_AFTER_END);
    return nullptr;
  }
  return row_.data();
}

int output_stream::close() {
  if (!s_) return 0;
  fl_stream *s = s_;
  // Cleared before closing, so the destructor's later call finds nothing to close twice.
  s_ = nullptr;
  return fl_close(s);
}

void put_text(uint8_t *field, size_t size, const std::string &text) {
  std::memset(field, 0, size);
  // Stops one short so the zero from memset always ends the text.
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

uint32_t float_bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
