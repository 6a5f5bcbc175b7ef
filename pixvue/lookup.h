// Lookup manipulations: control values per channel, the byte tables built from them, their keys and
// print-outs.
#pragma once

#include <cstdint>
#include <string>

#include "viewer_state.h"

// Global flags of the lookups besides the per-channel values kept in viewer_state (cineon "to" is pv's).
struct lookup_flags {
  bool cineon_from = false;
  bool reverse_matte = false;
  uint64_t generation = 1;  // grows with every rebuild, so pictures made through old tables are redone
};
extern lookup_flags lk;

// Recomputes tables 1..3 (B, G, R) of st.lookup and the lookup-active flag from the control values.
void build_lookup_tables(viewer_state &st, bool cineon_from);
// The table entry of one value for channel c (0 B, 1 G, 2 R); the formula behind the tables.
uint8_t lookup_entry(const viewer_state &st, bool cineon_from, int channel, int value);

// The channels (bits 0 B, 1 G, 2 R) the bitplane selection names.
unsigned selected_channels(int plane, bool cmy);

// A control key of the lookups (press only): the value keys with their modifiers, X, K, D. Returns true when
// the key was one of them; the tables are rebuilt then.
enum lookup_modifiers : unsigned { mod_shift = 1, mod_control = 2, mod_alt = 4 };
bool lookup_value_key(viewer_state &st, int code, unsigned modifiers, int plane, bool cmy);

// The "P" print-out of the control values, and the Shift+P minimum and maximum of a picture (RGBA bytes).
std::string control_values_text(const viewer_state &st, float bump_gain, int colour_amount, bool animation,
                                int play_rate);
std::string min_max_text(const uint8_t *rgba, size_t pixels);
