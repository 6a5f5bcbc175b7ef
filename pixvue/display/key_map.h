// Keys to device codes: the toolkit's key codes mapped to the viewer's codes, left/right modifiers, keypad
// digits versus the separate arrow keys, and the learned table for layout-dependent punctuation keys.
#pragma once

#include "display/event_queue.h"

namespace display {

// One key event as the toolkit reports it.
struct key_press {
  int toolkit_code;   // the toolkit's key code (letters upper case, digits, its own codes for the rest)
  unsigned keysym;    // the X key symbol, which tells left from right modifiers
  unsigned hardware;  // the hardware key number (0..255), which names a punctuation key whatever it prints
};

// The classic virtual-key code of a key and whether it is one of the "extended" keys (separate arrow and
// navigation block, right-hand modifiers, keypad enter and divide); 0 for a key with no code. Punctuation
// keys give `punctuation` so that the caller goes through the learned table.
struct virtual_key {
  int code = 0;
  bool extended = false;
};
constexpr int punctuation = -1;
virtual_key to_virtual_key(const key_press &k);

// The adjustments every key goes through: modifiers become their left or right codes, keypad navigation
// codes without the extended flag become keypad digits.
int adjust_key(virtual_key k);

class key_map {
 public:
  // Key down and up: queue the device code with value 1 / 0. A punctuation key seen for the first time
  // queues nothing on key down and waits for its character.
  void key_down(const key_press &k, event_queue &q);
  void key_up(const key_press &k, event_queue &q);
  // The character a key produced: learns a pending punctuation key as dev_char + character and queues it.
  void character(int c, event_queue &q);
  // Whether a key (device code) is held now.
  bool held(int code) const { return code >= 0 && code < 512 && held_[code]; }
  void release_all();

 private:
  int code_of(const key_press &k);
  int learned_[256] = {};
  int pending_ = -1;  // hardware number of a punctuation key waiting for its character
  bool pending_released_ = false;
  bool held_[512] = {};
};

// The process-wide map (its learned table lives for the whole run).
key_map &keys();

}  // namespace display
