// Rows through a colour transform: unassociated for curves, as they come for matrices, alpha kept, values
// rounded to code values; rows of halves give what their widened floats give.
#include "colour/rows.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using colour::alpha_form;

// Runs small pixel rows through row_transform, quantise and half_to_float and compares them with
// values worked out by hand or by a second route. Processors come from config(), which first
// clears OCIO from the environment so that a user's own setting cannot change the colours. The row
// tests fix how alpha is divided out and multiplied back around a transform. The last two tests
// belong together: one proves the widening of halves exact, the other relies on it to compare the
// half and float overloads of apply.
colour::OCIO::ConstConfigRcPtr config() {
  unsetenv("OCIO");
  return colour::load_config("", {});
}

float srgb(float v) {
  // The piecewise sRGB encoding: linear near black, where 0.0031308 maps to about 0.04045, and a
  // power curve above.
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
}

TEST(ColourRows, CurvesActOnStraightColourAndAlphaStays) {
  const colour::row_transform t(config()->getProcessor("Linear Rec.709 (sRGB)", "sRGB"));
  EXPECT_FALSE(t.linear());
  struct row {
    alpha_form from, to;
    float in[4];
    // For the first row 0.1 / 0.5 = 0.2 encodes to about 0.4845, and times 0.5 gives 0.2423.
    // Encoding the associated 0.1 directly would give about 0.349, far outside the tolerance.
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
    // apply works in place, so each row is copied and r.in stays whole for the failure message.
    float px[4] = {r.in[0], r.in[1], r.in[2], r.in[3]};
    t.apply(px, 1, r.from, r.to);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(px[c], r.out[c], 2e-4) << c << " of " << r.in[0];
  }
}

TEST(ColourRows, MatricesActOnEitherFormAlike) {
  const colour::row_transform t(config()->getProcessor("Linear Rec.709 (sRGB)", "ACEScg"));
  EXPECT_TRUE(t.linear());
  // The same colour in both forms: 0.25, 0.5 and 2.0 divided by alpha 0.5 are 0.5, 1.0 and 4.0. A
  // matrix scales with its input, so dividing by alpha before or after it gives the same result.
  float associated[4] = {0.25f, 0.5f, 2.0f, 0.5f}, straight[4] = {0.5f, 1.0f, 4.0f, 0.5f};
  t.apply(associated, 1, alpha_form::associated, alpha_form::straight);
  t.apply(straight, 1, alpha_form::straight, alpha_form::straight);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(associated[c], straight[c], 1e-5) << c;
  EXPECT_GT(straight[2], 1.0f);  // values above 1 survive a matrix
}

TEST(ColourRows, NanAndInfinitiesGoThroughAndQuantiseToTheEnds) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const colour::row_transform t(config()->getProcessor("ACEScg", "sRGB"));
  // Two pixels: the first has bad colours under a good alpha, the second has NaN in its alpha as
  // well.
  std::vector<float> px = {nan, inf, -inf, 1.0f, 0.5f, nan, 0.1f, nan};
  t.apply(px.data(), 2, alpha_form::associated, alpha_form::straight);
  // quantise counts single floats, 8 here, while apply above counts pixels, 2.
  colour::quantise(px.data(), px.size(), 1);
  // A NaN fails both range comparisons, so one left over would be caught. The last term asks for a
  // whole multiple of 1/255.
  for (float v : px) EXPECT_TRUE(v >= 0.0f && v <= 1.0f && v * 255 == std::round(v * 255)) << v;
}

TEST(ColourRows, QuantiseRoundsToNearestAndClamps) {
  struct row {
    int bytes;
    // 0.301 * 255 = 76.755 must become 77, where truncation would give 76. With two bytes 0.31 *
    // 65535 = 20315.85 becomes 20316.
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

TEST(ColourRows, HalfToFloatWidensEveryHalfExactly) {
  for (uint32_t h = 0; h < 65536; ++h) {
    // A half holds a sign bit, five exponent bits and ten mantissa bits. Exponent 31 marks
    // infinity when the mantissa is 0 and NaN otherwise.
    const uint32_t e = (h >> 10) & 0x1f, m = h & 0x3ff;
    const float sign = (h & 0x8000) ? -1.f : 1.f;
    const float v = colour::half_to_float(uint16_t(h));
    if (e == 31) {
      EXPECT_EQ(std::isnan(v), m != 0) << h;
      EXPECT_EQ(colour::half_is_nan(uint16_t(h)), m != 0) << h;
      if (m == 0) {
        EXPECT_EQ(v, sign * std::numeric_limits<float>::infinity()) << h;
      }
      continue;
    }
    // Subnormals are m * 2^-24, the others (1 + m / 1024) * 2^(e - 15); 0x3800 has e = 14 and m =
    // 0, so it is 0.5. Both forms fit a float without rounding.
    const float want =
        sign * (e == 0 ? std::ldexp(float(m), -24) : std::ldexp(1.f + float(m) / 1024.f, int(e) - 15));
    // Comparing bits also tells negative zero from zero, which == would not.
    ASSERT_EQ(std::bit_cast<uint32_t>(v), std::bit_cast<uint32_t>(want)) << h;
    ASSERT_FALSE(colour::half_is_nan(uint16_t(h)));
  }
}

TEST(ColourRows, RowsOfHalvesMatchTheirWidenedFloatsBitForBit) {
  const auto cfg = config();
  const struct {
    const char *name;
    colour::OCIO::ConstProcessorRcPtr processor;
  } transforms[] = {{"curve (table)", cfg->getProcessor("Linear Rec.709 (sRGB)", "sRGB")},
                    {"matrix (no table)", cfg->getProcessor("Linear Rec.709 (sRGB)", "ACEScg")},
                    {"matrix and curve", cfg->getProcessor("ACEScg", "sRGB")},
                    {"identity", cfg->getProcessor("sRGB", "sRGB")}};
  // Alphas a render holds (opaque, empty, negative zero, partial, NaN) against colours of every kind:
  // normal, subnormal, zero, negative, infinite, NaN; then a sweep of halves.
  const uint16_t alphas[] = {0x3c00, 0x0000, 0x8000, 0x3800, 0x2e66, 0x7e00, 0x4000};
  const uint16_t colours[] = {0x3800, 0x0001, 0x0000, 0x8000, 0xb800, 0x7c00,
                              0xfc00, 0x7e00, 0x3c00, 0x7bff, 0x1234};
  std::vector<uint16_t> halves;
  // Offsets 3 and 5 into the eleven colours put three different kinds of value in one pixel, for
  // each of the alphas.
  for (uint16_t a : alphas)
    for (size_t i = 0; i < std::size(colours); ++i)
      halves.insert(halves.end(), {colours[i], colours[(i + 3) % std::size(colours)],
                                   colours[(i + 5) % std::size(colours)], a});
  // The step of 13 adds 5042 pixels to the 77 above. It also walks through the seven alphas in
  // turn, as 13 and 7 share no factor.
  for (uint32_t h = 0; h < 65536; h += 13)
    halves.insert(halves.end(), {uint16_t(h), uint16_t(h ^ 0x8000), uint16_t((h * 7) & 0xffff),
                                 alphas[h % std::size(alphas)]});
  const size_t width = halves.size() / 4;
  const alpha_form forms[] = {alpha_form::associated, alpha_form::straight};
  for (const auto &[name, processor] : transforms) {
    const colour::row_transform t(processor);
    for (alpha_form from : forms)
      for (alpha_form to : forms) {
        // The fill of -7 makes an element that apply leaves unwritten show up as a mismatch.
        std::vector<float> want(halves.size()), got(halves.size(), -7.f);
        for (size_t i = 0; i < halves.size(); ++i) want[i] = colour::half_to_float(halves[i]);
        // The reference: halves widened first, then converted in place by the float overload.
        t.apply(want.data(), width, from, to);
        t.apply(halves.data(), got.data(), width, from, to);
        for (size_t i = 0; i < got.size(); ++i) {
          // Two NaNs count as equal whatever their bits. A NaN on one side only goes on to the
          // comparison and fails it.
          if (std::isnan(want[i]) && std::isnan(got[i])) continue;
          ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want[i]))
              << name << " from " << int(from) << " to " << int(to) << " value " << i << " (half " << std::hex
              << halves[i] << ")";
        }
      }
  }
}

}  // namespace
