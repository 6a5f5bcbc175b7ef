// The window layer's input side: the event queue's overflow, redraw and quit rules and the key mapping.
#include <gtest/gtest.h>
#include <wx/defs.h>

#include <vector>

#include "display/device_codes.h"
#include "display/event_queue.h"
#include "display/key_map.h"

using namespace display;

namespace {

std::vector<int> drain(event_queue &q) {
  std::vector<int> out;
  while (!q.empty()) {
    event e = q.take();
    out.push_back(e.code * 10 + e.value);
  }
  return out;
}

TEST(EventQueue, OverflowLosesTheNewestAndKeepsTheOlder) {
  event_queue q;
  for (int i = 1; i <= 60; i++) q.queue(i, 1);
  ASSERT_EQ(q.count(), 49);
  std::vector<int> got = drain(q);
  // The first 49 stay in order; every later one went into the one free slot and was never readable.
  for (int i = 0; i < 49; i++) EXPECT_EQ(got[i], (i + 1) * 10 + 1);
  q.queue(70, 1);
  EXPECT_EQ(drain(q), std::vector<int>{701});
}

TEST(EventQueue, RedrawIsNotQueuedTwiceWhileUnread) {
  event_queue q;
  q.queue(dev_redraw, 1);
  q.queue(key_left, 1);
  q.queue(dev_redraw, 1);
  EXPECT_EQ(drain(q), (std::vector<int>{dev_redraw * 10 + 1, key_left * 10 + 1}));
  q.queue(dev_redraw, 1);
  q.take();
  q.queue(dev_redraw, 1);
  EXPECT_EQ(q.count(), 1);
}

TEST(EventQueue, QuitEmptiesTheQueueFirst) {
  event_queue q;
  q.queue(key_left, 1);
  q.queue(key_right, 1);
  q.queue(dev_quit, 1);
  EXPECT_EQ(drain(q), std::vector<int>{dev_quit * 10 + 1});
}

TEST(EventQueue, DropIfKeepsOrderAndReportsDropped) {
  event_queue q;
  for (int c : {1, 2, 1, 3, 1}) q.queue(c, 1);
  int seen = 0;
  q.drop_if([](const event &e) { return e.code == 1; }, [&](const event &) { seen++; });
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(drain(q), (std::vector<int>{21, 31}));
}

struct key_case {
  int toolkit_code;
  unsigned keysym;
  int code;
};

TEST(KeyMap, ToolkitKeysBecomeDeviceCodes) {
  const key_case cases[] = {
      {'A', 0x61, key_letter('A')},
      {'7', 0x37, 55},
      {WXK_LEFT, 0xff51, key_left},  // the separate arrow keys keep their codes
      {WXK_DOWN, 0xff54, key_down},
      {WXK_NUMPAD_LEFT, 0xff96, key_pad4},  // keypad navigation (Num Lock off) gives keypad digits
      {WXK_NUMPAD_PAGEUP, 0xff9a, key_pad9},
      {WXK_NUMPAD_BEGIN, 0xff9d, key_pad5},
      {WXK_NUMPAD_INSERT, 0xff9e, key_pad0},
      {WXK_NUMPAD_DELETE, 0xff9f, key_decimal},
      {WXK_NUMPAD4, 0xffb4, key_pad4},  // and so do keypad digits with Num Lock on
      {WXK_NUMPAD_ADD, 0xffab, key_add},
      {WXK_NUMPAD_SUBTRACT, 0xffad, key_subtract},
      {WXK_NUMPAD_DIVIDE, 0xffaf, key_divide},
      {WXK_SHIFT, 0xffe1, key_lshift},
      {WXK_SHIFT, 0xffe2, key_rshift},
      {WXK_CONTROL, 0xffe3, key_lcontrol},
      {WXK_CONTROL, 0xffe4, key_rcontrol},
      {WXK_ALT, 0xffe9, key_lalt},
      {WXK_ALT, 0xffea, key_ralt},
      {WXK_F12, 0xffc9, key_function(12)},
      {WXK_SPACE, 0x20, key_space},
  };
  for (const key_case &c : cases) {
    key_map m;
    event_queue q;
    m.key_down({c.toolkit_code, c.keysym, 40}, q);
    m.key_up({c.toolkit_code, c.keysym, 40}, q);
    EXPECT_EQ(drain(q), (std::vector<int>{c.code * 10 + 1, c.code * 10}))
        << "toolkit code " << c.toolkit_code;
  }
}

TEST(KeyMap, PunctuationIsLearnedFromItsFirstCharacter) {
  key_map m;
  event_queue q;
  const key_press period{'.', 0x2e, 60};
  m.key_down(period, q);
  EXPECT_TRUE(q.empty());  // nothing until the character arrives
  m.character('.', q);
  m.key_up(period, q);
  EXPECT_EQ(drain(q), (std::vector<int>{key_char('.') * 10 + 1, key_char('.') * 10}));
  // From then on the key maps directly, whatever character it would print with modifiers.
  m.key_down({'>', 0x3e, 60}, q);
  EXPECT_EQ(drain(q), std::vector<int>{key_char('.') * 10 + 1});
}

TEST(KeyMap, PunctuationReleasedBeforeItsCharacterQueuesPressAndRelease) {
  key_map m;
  event_queue q;
  m.key_down({',', 0x2c, 59}, q);
  m.key_up({',', 0x2c, 59}, q);
  m.character(',', q);
  EXPECT_EQ(drain(q), (std::vector<int>{key_char(',') * 10 + 1, key_char(',') * 10}));
  EXPECT_FALSE(m.held(key_char(',')));
}

TEST(KeyMap, HeldStateFollowsPressAndRelease) {
  key_map m;
  event_queue q;
  m.key_down({WXK_SHIFT, 0xffe1, 50}, q);
  EXPECT_TRUE(m.held(key_lshift));
  m.key_up({WXK_SHIFT, 0xffe1, 50}, q);
  EXPECT_FALSE(m.held(key_lshift));
}

}  // namespace
