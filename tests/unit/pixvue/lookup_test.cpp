// Lookup tables from the control values, the value keys with their steps and channel choice, print-outs.
#include "lookup.h"

#include <gtest/gtest.h>

#include "display/device_codes.h"
#include "options.h"

namespace {

// Settles the controls before building the tables, since the tables are worked out from them.
// Tests that change a control by hand must build again.
viewer_state fresh() {
  viewer_state st;
  settle_settings(st, "");
  build_lookup_tables(st, false);
  return st;
}

// The lookup holds four tables of 256 bytes in a row. The controls are ordered blue, green, red,
// and control c drives table c + 1, so red is control 2 and table 3.
uint8_t red(const viewer_state &st, int v) {
  return st.lookup[size_t(3 * 256 + v)];
}

TEST(lookup, StartValuesAreTheIdentityAndInactive) {
  viewer_state st = fresh();
  EXPECT_FALSE(st.lookup_active);
  for (int t = 0; t < 4; t++)
    for (int v = 0; v < 256; v++) ASSERT_EQ(st.lookup[size_t(t * 256 + v)], v) << t << " " << v;
}

// Activity follows the control values, not the bytes of the table. A gamma of 1.0001 moves a value
// by about 0.01 of a level at most, too little to show after rounding.
TEST(lookup, AnyChangeMakesItActiveEvenWhenTheTableIsUnchanged) {
  viewer_state st = fresh();
  st.gamma[1] = 1.0001f;
  build_lookup_tables(st, false);
  EXPECT_TRUE(st.lookup_active);
  st.gamma[1] = 1.0f;
  build_lookup_tables(st, false);
  EXPECT_FALSE(st.lookup_active);
}

TEST(lookup, FormulaCases) {
  struct row {
    const char *what;
    float lum, gamma, sat, offset;
    bool negate;
    int in, out;
  };
  // Inputs are scaled to 0..1 and the results rounded. For gamma 2, 128 / 255 is 0.502, its square
  // 0.252, and times 255 that is 64. For saturation 2, 64 / 255 is 0.251, half as far from the
  // middle is 0.3755, and that is 96. Offsets count in levels of 0..255.
  const row rows[] = {
      {"saturation 2 takes a quarter to 0.375", 1, 1, 2, 0, false, 64, 96},
      {"saturation 2 takes three quarters to 0.625", 1, 1, 2, 0, false, 191, 159},
      {"gain 0.5 halves", 0.5f, 1, 1, 0, false, 200, 100},
      {"gamma 2 squares", 1, 2, 1, 0, false, 128, 64},
      {"offset 300 saturates", 1, 1, 1, 300, false, 0, 255},
      {"offset -10 clamps at 0", 1, 1, 1, -10, false, 5, 0},
      {"negate", 1, 1, 1, 0, true, 55, 200},
      {"gain above 1 clamps at 255", 3, 1, 1, 0, false, 200, 255},
  };
  for (const row &r : rows) {
    // A new state for each row, so that the controls of one row do not add to those of the next.
    viewer_state st = fresh();
    st.luminance[2] = r.lum;
    st.gamma[2] = r.gamma;
    st.saturation[2] = r.sat;
    st.offset[2] = r.offset;
    st.negate[2] = r.negate;
    build_lookup_tables(st, false);
    EXPECT_TRUE(st.lookup_active) << r.what;
    EXPECT_EQ(red(st, r.in), r.out) << r.what;
    // Only control 2 was changed, so the blue table must still be the identity even though the
    // tables are built together.
    EXPECT_EQ(st.lookup[size_t(256 + r.in)], r.in) << r.what << ": blue untouched";
  }
}

TEST(lookup, CineonConversionsAreMonotonicAndActive) {
  viewer_state st = fresh();
  st.cineon_to = true;
  build_lookup_tables(st, false);
  EXPECT_TRUE(st.lookup_active);
  // Equal neighbours are allowed, because a curve squeezed into 256 levels can give two inputs the
  // same output.
  for (int v = 1; v < 256; v++) ASSERT_GE(red(st, v), red(st, v - 1));
  EXPECT_EQ(red(st, 0), 0);
  st.cineon_to = false;
  // The second argument turns on the conversion from log, while cineon_to is the opposite one.
  // Either makes the lookup active with all control values at their start.
  build_lookup_tables(st, true);
  EXPECT_TRUE(st.lookup_active);
  // Log 0 is just above black: 10^(-770 / 300) through the print curve.
  EXPECT_EQ(red(st, 0), 11);
}

// A step is 0.01 plain, 0.1 with shift, 0.5 with alt and 1 with both. Plane 0 means all channels,
// and 1, 2, 3 mean blue, green, red. In CMY mode the plane names the channel left out: plane 1
// leaves blue alone and changes green and red.
TEST(lookup, KeysStepTheSelectedChannelsWithModifiers) {
  using namespace display;
  struct row {
    int code;
    unsigned mods;
    int plane;
    bool cmy;
    float b, g, r;  // luminance after the key
  };
  const row rows[] = {
      {key_char('='), 0, 0, false, 1.01f, 1.01f, 1.01f},
      {key_char('-'), mod_shift, 0, false, 0.9f, 0.9f, 0.9f},
      {key_char('='), mod_alt, 3, false, 1, 1, 1.5f},
      {key_char('='), mod_alt | mod_shift, 1, false, 2, 1, 1},
      {key_char('='), 0, 1, true, 1, 1.01f, 1.01f},  // Y: G and R
      {key_char('='), 0, 3, true, 1.01f, 1.01f, 1},  // C: B and G
      {key_char('='), 0, 2, true, 1.01f, 1, 1.01f},  // M: R and B
  };
  for (const row &r : rows) {
    viewer_state st = fresh();
    ASSERT_TRUE(lookup_value_key(st, r.code, r.mods, r.plane, r.cmy));
    EXPECT_FLOAT_EQ(st.luminance[0], r.b) << r.code << " " << r.plane;
    EXPECT_FLOAT_EQ(st.luminance[1], r.g) << r.code << " " << r.plane;
    EXPECT_FLOAT_EQ(st.luminance[2], r.r) << r.code << " " << r.plane;
  }
}

// The comparison is exact on purpose of the rule it checks: 37 steps each way must leave no
// rounding error in gamma. A leftover as small as 0.0001 would keep the lookup active at a start
// of 1. Going up first keeps the value clear of any lower stop.
TEST(lookup, StepsUpAndDownAgainComeBackToTheSameTables) {
  using namespace display;
  for (float start : {1.0f, 2.2f, 0.45f})
    for (unsigned mods : {0u, unsigned(mod_shift), unsigned(mod_alt), unsigned(mod_alt | mod_shift)}) {
      viewer_state st;
      // Set before the settings are settled, which is what carries it into the gamma of the
      // channels.
      st.initial_gamma = start;
      settle_settings(st, "");
      build_lookup_tables(st, false);
      const auto before = st.lookup;
      for (int i = 0; i < 37; i++) lookup_value_key(st, key_char(']'), mods, 0, false);
      for (int i = 0; i < 37; i++) lookup_value_key(st, key_char('['), mods, 0, false);
      EXPECT_EQ(st.gamma[0], start) << start << " " << mods;
      EXPECT_EQ(st.lookup, before) << start << " " << mods;
      EXPECT_EQ(st.lookup_active, start != 1.0f);
    }
}

TEST(lookup, GainStopsAtZeroAndControlResets) {
  viewer_state st = fresh();
  // 150 steps of 0.01 would take the gain from 1 to -0.5, so the stop at 0 is reached after about
  // 100. The key call also rebuilds the tables, which is why red can be read straight after it.
  for (int i = 0; i < 150; i++) lookup_value_key(st, display::key_char('-'), 0, 0, false);
  EXPECT_EQ(st.luminance[2], 0.0f);
  for (int v = 0; v < 256; v++) ASSERT_EQ(red(st, v), 0);
  // With control held the key goes back to the start value of 1, whichever direction it normally
  // steps.
  lookup_value_key(st, display::key_char('-'), mod_control, 0, false);
  EXPECT_EQ(st.luminance[2], 1.0f);
  lookup_value_key(st, display::key_char('\\'), mod_alt | mod_shift, 0, false);
  EXPECT_EQ(st.offset[0], 20.0f);
  lookup_value_key(st, 'D', 0, 0, false);
  EXPECT_EQ(st.offset[0], 0.0f);
  EXPECT_FALSE(st.lookup_active);
}

TEST(lookup, NegateKeyAndReverseMatte) {
  viewer_state st = fresh();
  lookup_value_key(st, 'X', 0, 2, false);
  EXPECT_TRUE(st.negate[1]);
  EXPECT_FALSE(st.negate[0]);
  // Plane 0 flips each channel by itself and does not set them alike: green, already negated, goes
  // back while blue and red turn on.
  lookup_value_key(st, 'X', 0, 0, false);
  EXPECT_TRUE(st.negate[0] && !st.negate[1] && st.negate[2]);
  lookup_value_key(st, 'X', mod_shift, 0, false);
  // The reverse matte flag lives in the shared lk and not in st, so it outlasts this state unless
  // it is cleared. Control with X clears it together with the negations.
  EXPECT_TRUE(lk.reverse_matte);
  lookup_value_key(st, 'X', mod_control, 0, false);
  EXPECT_FALSE(st.negate[0] || st.negate[1] || st.negate[2] || lk.reverse_matte);
  lookup_value_key(st, 'D', 0, 0, false);
}

// Columns print as red, green, blue, the reverse of the order in the arrays, so luminance[2] comes
// first and offset[0] last. Offsets are cut to whole numbers (7.9 prints 7), the bump loses its
// sign, and colour is a share of 256: 128 gives 50.00%.
TEST(lookup, ControlValuesPrintOut) {
  viewer_state st = fresh();
  st.luminance[2] = 1.5f;
  st.offset[0] = 7.9f;
  st.negate[1] = true;
  EXPECT_EQ(control_values_text(st, -0.1f, 128, true, 24),
            "\npixvue : control values\n\n"
            "\tLum    : 1.50 1.00 1.00\n"
            "\tGamma  : 1.00 1.00 1.00\n"
            "\tSat    : 1.00 1.00 1.00\n"
            "\tOffset :   0   0   7\n"
            "\tBump   : 0.1000\n"
            "\tColor  : 50.00%\n"
            "\tNegate : off on  off\n"
            "\tTocin  : off\n"
            "\tFromcin: off\n"
            "\n\tPlay speed: 24 frames/sec\n");
}

// Two pixels of four bytes. Each of the first three channels is tracked on its own, so the minimum
// 10, 5, 30 mixes both pixels. The fourth byte is left out: its 0 and 255 do not appear.
TEST(lookup, MinMaxPrintOut) {
  const uint8_t px[] = {10, 20, 30, 0, 200, 5, 99, 255};
  EXPECT_EQ(min_max_text(px, 2), "\nMin:  10   5  30    Max: 200  20  99\n");
}

}  // namespace
