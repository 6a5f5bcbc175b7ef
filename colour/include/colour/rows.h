// Rows of R, G, B, A floats taken through a colour transform: alpha untouched, colour unassociated where
// the transform is not linear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "colour/channel_table.h"
#include "colour/config.h"

namespace colour {

// How a row's colour stands to its alpha.
enum class alpha_form { associated, straight };

// One transform, made once and applied to any number of rows.
class row_transform {
 public:
  explicit row_transform(const OCIO::ConstProcessorRcPtr &processor);

  // Converts `width` pixels in place. Colour given in form `from` comes back in form `to`; alpha is never
  // changed. A transform that is not linear acts on straight colour (associated colour is divided by alpha
  // first and multiplied again after, pixels of alpha 0 converted as they are, as oiiotool's unpremult
  // does); a linear one acts on either form alike. Straight colour of alpha 0 is 0. NaN and infinite values
  // go through OpenColorIO as they are and never fault.
  void apply(float *rgba, size_t width, alpha_form from, alpha_form to) const;

  // The same for a row of halves (`width` R, G, B, A binary16 values), written to `rgba` as floats: exactly
  // what the float call gives for the halves widened, with the table looked up on the halves themselves.
  void apply(const uint16_t *halves, float *rgba, size_t width, alpha_form from, alpha_form to) const;

  bool linear() const { return linear_; }

 private:
  void convert(float *rgba, size_t width) const;  // colour only, by the table where it holds
  void convert_listed(float *rgba, const std::vector<size_t> &listed) const;
  void finish(float *rgba, size_t width, alpha_form work, alpha_form to) const;

  OCIO::ConstCPUProcessorRcPtr cpu_;
  bool linear_;
  bool identity_;
  std::shared_ptr<const channel_table> table_;  // null when the channels mix
};

// Rounds values to the code values of an integer picture of `bytes` bytes (1 or 2), clamped to 0..1; NaN
// gives 0. Alpha is rounded too, so that the row is exactly what the picture holds.
void quantise(float *rgba, size_t count, int bytes);

}  // namespace colour
