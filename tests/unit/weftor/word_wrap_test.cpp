// Word wrapping of the log for the view.
#include "word_wrap.h"

#include <gtest/gtest.h>

namespace {

int chars(const std::string &s) {
  return int(s.size());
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
  };
  for (const row &r : rows) EXPECT_EQ(word_wrap(r.text, r.width, chars), r.lines) << r.text;
}

}  // namespace
