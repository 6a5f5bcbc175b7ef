// Word wrapping of the log for the view.
#include "word_wrap.h"

#include <gtest/gtest.h>

namespace {

// One unit a byte.
std::vector<int> chars(const std::string &s) {
  std::vector<int> w(s.size());
  for (size_t i = 0; i < s.size(); i++) w[i] = int(i) + 1;
  return w;
}

TEST(WeftorWordWrap, Table) {
  struct row {
    std::string text;
    int width;
    std::vector<std::string> lines;
  } rows[] = {
      {"a.iff and b.iff are different sizes.\n", 16, {"a.iff and b.iff", "are different", "sizes."}},
      {"one\ntwo\n", 80, {"one", "two"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},  // a word wider than the line is cut
      {"", 10, {}},
      {"a  b", 80, {"a  b"}},                                                 // spaces as typed
      {"\xc3\xa9\xc3\xa9\xc3\xa9", 3, {"\xc3\xa9", "\xc3\xa9", "\xc3\xa9"}},  // never inside a character
      {"x", 0, {"x"}},                                                        // at least one character a line
  };
  for (const row &r : rows) EXPECT_EQ(word_wrap(r.text, r.width, chars), r.lines) << r.text;
}

// A growing log wraps as the whole text would, and each added line costs the same however long the log.
TEST(WeftorLogWrapper, WrapsOnlyWhatIsNew) {
  int measured = 0;
  const text_widths counting = [&](const std::string &s) {
    measured++;
    return chars(s);
  };
  log_wrapper wrapper;
  std::string log;
  const std::string line =
      "/shots/take_12:30/odd.0001.iff and /shots/take_12:30/even.0001.iff are different sizes.\n";
  int first_cost = -1;
  for (int i = 0; i < 200; i++) {
    log += line;
    measured = 0;
    const auto &lines = wrapper.update(log, 1, 24, counting);
    if (first_cost < 0) first_cost = measured;
    ASSERT_EQ(measured, first_cost) << "line " << i;
    if (i % 50 == 0) ASSERT_EQ(lines, word_wrap(log, 24, chars));
  }
  log += "an open line without its end";  // wrapped now, and again once its end arrives
  EXPECT_EQ(wrapper.update(log, 1, 24, chars), word_wrap(log, 24, chars));
  log += " that goes on\n";
  EXPECT_EQ(wrapper.update(log, 1, 24, chars), word_wrap(log, 24, chars));
  EXPECT_EQ(wrapper.update(log, 1, 40, chars), word_wrap(log, 40, chars));  // another width
  EXPECT_EQ(wrapper.update("new run\n", 2, 40, chars), word_wrap("new run\n", 40, chars));
  EXPECT_EQ(wrapper.update(line + line, 3, 40, chars), word_wrap(line + line, 40, chars));
}

}  // namespace
