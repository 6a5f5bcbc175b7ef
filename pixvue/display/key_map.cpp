// Keys to device codes: the toolkit's key codes mapped to the viewer's codes, left/right modifiers, keypad
// digits versus the separate arrow keys, and the learned table for layout-dependent punctuation keys.
#include "display/key_map.h"

#include <wx/defs.h>

#include <algorithm>
#include <iterator>

#include "display/device_codes.h"

namespace display {
namespace {

struct key_row {
  int toolkit_code;
  int code;
  bool extended;
};

// Keys whose toolkit code is not already their virtual-key code. Keypad navigation keys (Num Lock off)
// carry the code of the navigation key without the extended flag, so that they become keypad digits.
constexpr key_row key_table[] = {
    {WXK_BACK, key_back, false},
    {WXK_TAB, key_tab, false},
    {WXK_RETURN, key_return, false},
    {WXK_ESCAPE, key_escape, false},
    {WXK_SPACE, key_space, false},
    {WXK_DELETE, key_delete, true},
    {WXK_SHIFT, key_shift, false},
    {WXK_CONTROL, key_control, false},
    {WXK_ALT, key_alt, false},
    {WXK_PAUSE, key_pause, false},
    {WXK_CAPITAL, key_capital, false},
    {WXK_PAGEUP, key_page_up, true},
    {WXK_PAGEDOWN, key_page_down, true},
    {WXK_END, key_end, true},
    {WXK_HOME, key_home, true},
    {WXK_LEFT, key_left, true},
    {WXK_UP, key_up, true},
    {WXK_RIGHT, key_right, true},
    {WXK_DOWN, key_down, true},
    {WXK_INSERT, key_insert, true},
    {WXK_CLEAR, key_clear, false},
    {WXK_NUMLOCK, key_num_lock, false},
    {WXK_SCROLL, key_scroll, false},
    {WXK_NUMPAD0, key_pad0, false},
    {WXK_NUMPAD1, key_pad1, false},
    {WXK_NUMPAD2, key_pad2, false},
    {WXK_NUMPAD3, key_pad3, false},
    {WXK_NUMPAD4, key_pad4, false},
    {WXK_NUMPAD5, key_pad5, false},
    {WXK_NUMPAD6, key_pad6, false},
    {WXK_NUMPAD7, key_pad7, false},
    {WXK_NUMPAD8, key_pad8, false},
    {WXK_NUMPAD9, key_pad9, false},
    {WXK_NUMPAD_SPACE, key_space, false},
    {WXK_NUMPAD_TAB, key_tab, false},
    {WXK_NUMPAD_ENTER, key_return, true},
    {WXK_NUMPAD_HOME, key_home, false},
    {WXK_NUMPAD_LEFT, key_left, false},
    {WXK_NUMPAD_UP, key_up, false},
    {WXK_NUMPAD_RIGHT, key_right, false},
    {WXK_NUMPAD_DOWN, key_down, false},
    {WXK_NUMPAD_PAGEUP, key_page_up, false},
    {WXK_NUMPAD_PAGEDOWN, key_page_down, false},
    {WXK_NUMPAD_END, key_end, false},
    {WXK_NUMPAD_BEGIN, key_clear, false},
    {WXK_NUMPAD_INSERT, key_insert, false},
    {WXK_NUMPAD_DELETE, key_delete, false},
    {WXK_NUMPAD_MULTIPLY, key_multiply, false},
    {WXK_NUMPAD_ADD, key_add, false},
    {WXK_NUMPAD_SEPARATOR, key_separator, false},
    {WXK_NUMPAD_SUBTRACT, key_subtract, false},
    {WXK_NUMPAD_DECIMAL, key_decimal, false},
    {WXK_NUMPAD_DIVIDE, key_divide, true},
};

// X key symbols of the right-hand modifiers (and AltGr, which is the right Alt key).
constexpr unsigned right_modifier_keysyms[] = {0xffe2, 0xffe4, 0xffea, 0xfe03, 0xffe8};

// Keypad navigation codes without the extended flag turn back into keypad digits.
constexpr int keypad_table[][2] = {
    {key_clear, key_pad5}, {key_page_up, key_pad9}, {key_page_down, key_pad3}, {key_end, key_pad1},
    {key_home, key_pad7},  {key_left, key_pad4},    {key_up, key_pad8},        {key_right, key_pad6},
    {key_down, key_pad2},  {key_insert, key_pad0},  {key_delete, key_decimal},
};

}  // namespace

virtual_key to_virtual_key(const key_press &k) {
  int c = k.toolkit_code;
  bool right = std::find(std::begin(right_modifier_keysyms), std::end(right_modifier_keysyms), k.keysym) !=
               std::end(right_modifier_keysyms);
  // AltGr reaches the toolkit as a key of its own; it is the right Alt key.
  if (k.keysym == 0xfe03) return {key_alt, true};
  for (const key_row &row : key_table)
    if (row.toolkit_code == c)
      return {row.code, row.extended || (right && row.code >= key_shift && row.code <= key_alt)};
  if (c >= WXK_F1 && c <= WXK_F24) return {key_f1 + (c - WXK_F1), false};
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) return {c, false};
  if (c >= 'a' && c <= 'z') return {c - 'a' + 'A', false};
  if (c > ' ' && c < 127) return {punctuation, false};
  return {};
}

int adjust_key(virtual_key k) {
  if (k.code >= key_shift && k.code <= key_alt)
    return key_lshift + 2 * (k.code - key_shift) + (k.extended ? 1 : 0);
  if (!k.extended)
    for (const auto &row : keypad_table)
      if (row[0] == k.code) return row[1];
  return k.code;
}

int key_map::code_of(const key_press &k) {
  virtual_key v = to_virtual_key(k);
  if (v.code == punctuation) return learned_[k.hardware & 255] ? learned_[k.hardware & 255] : punctuation;
  return adjust_key(v);
}

void key_map::key_down(const key_press &k, event_queue &q) {
  int code = code_of(k);
  if (code == punctuation) {
    pending_ = int(k.hardware & 255);
    pending_released_ = false;
    return;
  }
  if (code <= 0) return;
  held_[code] = true;
  q.queue(code, 1);
}

void key_map::key_up(const key_press &k, event_queue &q) {
  int code = code_of(k);
  if (code == punctuation) {
    if (pending_ == int(k.hardware & 255)) pending_released_ = true;
    return;
  }
  if (code <= 0) return;
  held_[code] = false;
  q.queue(code, 0);
}

void key_map::character(int c, event_queue &q) {
  if (pending_ < 0 || c <= 0 || c > 255) return;
  int code = dev_char + c;
  learned_[pending_] = code;
  q.queue(code, 1);
  if (pending_released_)
    q.queue(code, 0);
  else
    held_[code] = true;
  pending_ = -1;
  pending_released_ = false;
}

void key_map::release_all() {
  std::fill(std::begin(held_), std::end(held_), false);
  pending_ = -1;
}

key_map &keys() {
  static key_map map;
  return map;
}

}  // namespace display
