// Lookup manipulations: the table formula, the value keys with their steps and the control-value print-outs.
#include "lookup.h"

#include <cmath>
#include <cstdio>

#include "display/device_codes.h"

// Turns the per-channel luminance, gamma, saturation, offset and negate values into 256-entry byte
// tables, and changes those values from key presses. lookup_value_key edits the viewer state,
// limits the values and rebuilds the tables through build_lookup_tables, which fills them one
// lookup_entry at a time. Code that changes the values by another route has to call
// build_lookup_tables itself. The flags here are shared: the key handler toggles them, each
// rebuild raises the generation, and the control-value text reads cineon_from.
lookup_flags lk;

// The order is saturation, gamma, luminance, offset, negation, then the Cineon curves. With
// neutral values, an input of 64 comes back as 64.
uint8_t lookup_entry(const viewer_state &st, bool cineon_from, int c, int v) {
  static const float cineon_ref[3] = {-22.0f, -61.0f, -30.0f};
  float x = float(v) * (1.0f / 255.0f);
  float s = st.saturation[c];
  // The curve is mirrored about mid-grey, which keeps the base of pow from going negative. A
  // saturation of 2 takes 191 to 159 and 64 to 96, so values above 1 pull towards the middle.
  float y =
      x >= 0.5f ? (std::pow(2.0f * x - 1.0f, s) + 1.0f) * 0.5f : 0.5f - std::pow(1.0f - 2.0f * x, s) * 0.5f;
  float z = std::pow(y, st.gamma[c]) * st.luminance[c] + st.offset[c] * (1.0f / 255.0f);
  if (st.negate[c]) z = 1.0f - z;
  if (cineon_from) {
    float w = std::pow(10.0f, (z * 1023.0f - cineon_ref[c] - 800.0f) * 0.0033333f);
    // The power can far exceed 1, so it is capped before the next curve.
    z = w > 1.0f ? 1.0f : w;
  }
  // The last factor is 1/ln 2, which makes this 1 - e^(-4.4 z^0.78125). Full white, z = 1, ends at
  // 252.
  if (cineon_from || st.cineon_to) z = 1.0f - std::exp2(-4.4f * std::pow(z, 0.78125f) * 1.442695041f);
  float e = z * 255.0f + 0.5f;
  if (!(e >= 0.0f)) return 0;  // also NaN from a negative base
  if (e >= 255.0f) return 255;
  return uint8_t(int(e));
}

// Channel c fills the block at (c + 1) * 256, so entry 10 of channel 2 is at 778. The first block
// is an identity table.
void build_lookup_tables(viewer_state &st, bool cineon_from) {
  bool active = cineon_from || st.cineon_to;
  for (int c = 0; c < 3; c++) {
    for (int v = 0; v < 256; v++) st.lookup[size_t((c + 1) * 256 + v)] = lookup_entry(st, cineon_from, c, v);
    if (st.luminance[c] != 1.0f || st.gamma[c] != 1.0f || st.saturation[c] != 1.0f || st.offset[c] != 0.0f ||
        st.negate[c])
      active = true;
  }
  for (int v = 0; v < 256; v++) st.lookup[size_t(v)] = uint8_t(v);
  st.lookup_active = active;
  lk.generation++;
}

// Returns a mask with bit c for channel c. Plane 1 gives 1, or 6 with cmy, the two other channels;
// a plane outside 1 to 3 gives 7.
unsigned selected_channels(int plane, bool cmy) {
  if (plane <= 0 || plane > 3) return 7;
  if (!cmy) return 1u << (plane - 1);
  return 1u << (plane % 3) | 1u << ((plane + 1) % 3);
}

namespace {

using namespace display;

// Steps for none / Shift / Alt / Alt+Shift.
constexpr float ratio_steps[4] = {0.01f, 0.1f, 0.5f, 1.0f};
// Offsets count in table levels, since lookup_entry divides them by 255.
constexpr float offset_steps[4] = {1, 5, 10, 20};

float *value_array(viewer_state &st, int which) {
  switch (which) {
    case 0:
      return st.luminance;
    case 1:
      return st.gamma;
    case 2:
      return st.saturation;
    default:
      return st.offset;
  }
}

// A value moved by a step, so that steps up and down again come back to the same value: the sum is taken in
// double precision and kept on the grid of the smallest step when it lies that close to it.
float stepped(float value, float step) {
  double v = double(value) + double(step);
  // 1.0 + 0.1f snaps to 1.1, while 1.23456 + 0.01 lies too far from four decimals and is kept
  // unrounded.
  double grid = std::round(v * 10000.0) / 10000.0;
  return float(std::fabs(v - grid) < 1e-6 ? grid : v);
}

struct key_row {
  int down, up, which;
};
constexpr key_row value_keys[] = {
    {key_char('-'), key_char('='), 0},
    {key_char('['), key_char(']'), 1},
    {key_char(';'), key_char('\''), 2},
    {key_char('/'), key_char('\\'), 3},
};

}  // namespace

// Returns false, with nothing changed, for a key it does not handle. Shift with ] on plane 2 moves
// gamma[1] from 1.0 to 1.1.
bool lookup_value_key(viewer_state &st, int code, unsigned mods, int plane, bool cmy) {
  unsigned chans = selected_channels(plane, cmy);
  bool handled = false;
  for (const key_row &k : value_keys) {
    if (code != k.down && code != k.up) continue;
    float *v = value_array(st, k.which);
    int idx = ((mods & mod_alt) ? 2 : 0) + ((mods & mod_shift) ? 1 : 0);
    float step = k.which == 3 ? offset_steps[idx] : ratio_steps[idx];
    float reset = k.which == 3 ? 0.0f : 1.0f;
    for (int c = 0; c < 3; c++) {
      if (!(chans & (1u << c))) continue;
      if (mods & mod_control)
        v[c] = reset;
      else
        v[c] = stepped(v[c], code == k.up ? step : -step);
    }
    handled = true;
  }
  if (code == 'X') {
    if (mods & mod_control) {
      for (bool &n : st.negate) n = false;
      lk.reverse_matte = false;
    } else if (mods & mod_shift) {
      // The tables do not depend on this flag, yet they are rebuilt below and the generation still
      // rises.
      lk.reverse_matte = !lk.reverse_matte;
    } else if (plane <= 0 || plane > 3) {
      for (bool &n : st.negate) n = !n;
    } else {
      st.negate[plane - 1] = !st.negate[plane - 1];
    }
    handled = true;
  } else if (code == 'K') {
    // Turning to either Cineon mode clears the other; cineon_from already includes the curve that
    // cineon_to applies.
    if (mods & mod_shift) {
      lk.cineon_from = !lk.cineon_from;
      st.cineon_to = false;
    } else {
      st.cineon_to = !st.cineon_to;
      lk.cineon_from = false;
    }
    handled = true;
  } else if (code == 'D') {
    // Negation and the Cineon modes survive this reset.
    for (int c = 0; c < 3; c++) {
      st.luminance[c] = st.gamma[c] = st.saturation[c] = 1.0f;
      st.offset[c] = 0;
    }
    handled = true;
  }
  if (!handled) return false;
  // Steps down can pass zero: 0.3 less 0.5 becomes 0. Offset is left out because it may be
  // negative.
  for (int c = 0; c < 3; c++) {
    if (st.luminance[c] < 0) st.luminance[c] = 0;
    if (st.gamma[c] < 0) st.gamma[c] = 0;
    if (st.saturation[c] < 0) st.saturation[c] = 0;
  }
  build_lookup_tables(st, lk.cineon_from);
  return true;
}

// Channels are printed from index 2 down to 0. A colour amount of 64 shows as 25.00%, and offsets
// lose their fraction.
std::string control_values_text(const viewer_state &st, float bump_gain, int colour_amount, bool animation,
                                int play_rate) {
  auto on_off = [](bool b) { return b ? "on " : "off"; };
  char buf[1024];
  int n = std::snprintf(buf, sizeof buf,
                        "\npixvue : control values\n\n"
                        "\tLum    : %.2f %.2f %.2f\n"
                        "\tGamma  : %.2f %.2f %.2f\n"
                        "\tSat    : %.2f %.2f %.2f\n"
                        "\tOffset : %3d %3d %3d\n"
                        "\tBump   : %.4f\n"
                        "\tColor  : %.2f%%\n"
                        "\tNegate : %s %s %s\n"
                        "\tTocin  : %s\n"
                        "\tFromcin: %s\n",
                        double(st.luminance[2]), double(st.luminance[1]), double(st.luminance[0]),
                        double(st.gamma[2]), double(st.gamma[1]), double(st.gamma[0]),
                        double(st.saturation[2]), double(st.saturation[1]), double(st.saturation[0]),
                        int(st.offset[2]), int(st.offset[1]), int(st.offset[0]), double(-bump_gain),
                        double(colour_amount) * 100.0 / 256.0, on_off(st.negate[2]), on_off(st.negate[1]),
                        on_off(st.negate[0]), on_off(st.cineon_to), on_off(lk.cineon_from));
  std::string out(buf, size_t(n));
  if (animation) {
    std::snprintf(buf, sizeof buf, "\n\tPlay speed: %d frames/sec\n", play_rate);
    out += buf;
  }
  return out;
}

std::string min_max_text(const uint8_t *rgba, size_t pixels) {
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  // Without pixels the minimum would stay at 255, above the maximum of 0, so both are reported as
  // 0.
  if (!rgba || pixels == 0) lo[0] = lo[1] = lo[2] = 0;
  for (size_t i = 0; rgba && i < pixels; i++)
    for (int c = 0; c < 3; c++) {
      // Pixels are four bytes apart, and the fourth byte is not measured.
      int v = rgba[i * 4 + size_t(c)];
      if (v < lo[c]) lo[c] = v;
      if (v > hi[c]) hi[c] = v;
    }
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, "\nMin: %3d %3d %3d    Max: %3d %3d %3d\n", lo[0], lo[1], lo[2],
                        hi[0], hi[1], hi[2]);
  return std::string(buf, size_t(n));
}
