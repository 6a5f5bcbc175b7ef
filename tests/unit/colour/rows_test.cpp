// Rows through a colour transform: unassociated for curves, as they come for matrices, alpha kept, values
// rounded to code values.
#include "colour/rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using colour::alpha_form;

colour::OCIO::ConstConfigRcPtr config() {
  unsetenv("OCIO");
  return colour::load_config("", {});
}

float srgb(float v) {
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
}

TEST(ColourRows, CurvesActOnStraightColourAndAlphaStays) {
  const colour::row_transform t(config()->getProcessor("Linear Rec.709 (sRGB)", "sRGB"));
  EXPECT_FALSE(t.linear());
  struct row {
    alpha_form from, to;
    float in[4];
    float out[4];
  } rows[] = {
      // associated 0.1 under alpha 0.5 is straight 0.2
      {alpha_form::associated,
       alpha_form::associated,
       {0.1f, 0.5f, 0.0f, 0.5f},
       {0.5f * srgb(0.2f), 0.5f, 0.0f, 0.5f}},
      {alpha_form::associated,
       alpha_form::straight,
       {0.1f, 0.5f, 0.0f, 0.5f},
       {srgb(0.2f), 1.0f, 0.0f, 0.5f}},
      {alpha_form::straight,
       alpha_form::associated,
       {0.2f, 1.0f, 0.0f, 0.5f},
       {0.5f * srgb(0.2f), 0.5f, 0.0f, 0.5f}},
      // alpha 0: converted as it is when associated (a glow), 0 when straight
      {alpha_form::associated, alpha_form::associated, {0.18f, 0, 0, 0}, {srgb(0.18f), 0, 0, 0}},
      {alpha_form::associated, alpha_form::straight, {0.18f, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto &r : rows) {
    float px[4] = {r.in[0], r.in[1], r.in[2], r.in[3]};
    t.apply(px, 1, r.from, r.to);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(px[c], r.out[c], 2e-4) << c << " of " << r.in[0];
  }
}

TEST(ColourRows, MatricesActOnEitherFormAlike) {
  const colour::row_transform t(config()->getProcessor("Linear Rec.709 (sRGB)", "ACEScg"));
  EXPECT_TRUE(t.linear());
  float associated[4] = {0.25f, 0.5f, 2.0f, 0.5f}, straight[4] = {0.5f, 1.0f, 4.0f, 0.5f};
  t.apply(associated, 1, alpha_form::associated, alpha_form::straight);
  t.apply(straight, 1, alpha_form::straight, alpha_form::straight);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(associated[c], straight[c], 1e-5) << c;
  EXPECT_GT(straight[2], 1.0f);  // values above 1 survive a matrix
}

TEST(ColourRows, NanAndInfinitiesGoThroughAndQuantiseToTheEnds) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const colour::row_transform t(config()->getProcessor("ACEScg", "sRGB"));
  std::vector<float> px = {nan, inf, -inf, 1.0f, 0.5f, nan, 0.1f, nan};
  t.apply(px.data(), 2, alpha_form::associated, alpha_form::straight);
  colour::quantise(px.data(), px.size(), 1);
  for (float v : px) EXPECT_TRUE(v >= 0.0f && v <= 1.0f && v * 255 == std::round(v * 255)) << v;
}

TEST(ColourRows, QuantiseRoundsToNearestAndClamps) {
  struct row {
    int bytes;
    float in, out;
  } rows[] = {
      {1, 0.31f, 79 / 255.0f}, {1, 0.301f, 77 / 255.0f},     {1, -0.5f, 0.0f},
      {1, 7.0f, 1.0f},         {2, 0.31f, 20316 / 65535.0f}, {2, 1.0f, 1.0f},
  };
  for (const auto &r : rows) {
    float v = r.in;
    colour::quantise(&v, 1, r.bytes);
    EXPECT_FLOAT_EQ(v, r.out) << r.in;
  }
}

}  // namespace
