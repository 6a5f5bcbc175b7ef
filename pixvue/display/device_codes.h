// Device codes of the viewer's event queue: mouse buttons, key codes and the window's own events.
#pragma once

namespace display {

// Mouse buttons (value 1 pressed, 0 released).
constexpr int dev_left_button = 1;
constexpr int dev_right_button = 2;
constexpr int dev_middle_button = 4;

// Events the window makes itself.
constexpr int dev_redraw = 256;     // value 1
constexpr int dev_pointer_x = 257;  // client x
constexpr int dev_pointer_y = 258;  // client height minus client y: y grows upward
constexpr int dev_timer = 259;      // value 1
constexpr int dev_quit = 260;       // value 1

// Character keys whose meaning depends on the keyboard layout arrive as dev_char + character.
constexpr int dev_char = 256;

// Key codes: the classic PC virtual-key numbering, which the viewer's key table is written in.
enum key_code : int {
  key_back = 8,
  key_tab = 9,
  key_clear = 12,
  key_return = 13,
  key_shift = 16,
  key_control = 17,
  key_alt = 18,
  key_pause = 19,
  key_capital = 20,
  key_escape = 27,
  key_space = 32,
  key_page_up = 33,
  key_page_down = 34,
  key_end = 35,
  key_home = 36,
  key_left = 37,
  key_up = 38,
  key_right = 39,
  key_down = 40,
  key_insert = 45,
  key_delete = 46,
  key_0 = 48,     // '0'..'9' are 48..57
  key_a = 65,     // 'A'..'Z' are 65..90
  key_pad0 = 96,  // keypad 0..9 are 96..105
  key_pad1 = 97,
  key_pad2 = 98,
  key_pad3 = 99,
  key_pad4 = 100,
  key_pad5 = 101,
  key_pad6 = 102,
  key_pad7 = 103,
  key_pad8 = 104,
  key_pad9 = 105,
  key_multiply = 106,
  key_add = 107,
  key_separator = 108,
  key_subtract = 109,
  key_decimal = 110,
  key_divide = 111,
  key_f1 = 112,  // F1..F24 are 112..135
  key_num_lock = 144,
  key_scroll = 145,
  key_lshift = 160,
  key_rshift = 161,
  key_lcontrol = 162,
  key_rcontrol = 163,
  key_lalt = 164,
  key_ralt = 165,
};

constexpr int key_letter(char c) {
  return key_a + (c - 'A');
}
constexpr int key_function(int n) {
  return key_f1 + n - 1;
}
constexpr int key_char(char c) {
  return dev_char + static_cast<unsigned char>(c);
}

}  // namespace display
