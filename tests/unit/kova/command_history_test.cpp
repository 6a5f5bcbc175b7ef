// The command window's history: walking with Up and Down, the bound, and the file it is kept in.
#include "command_history.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandHistory, UpAndDownWalkAndGiveBackWhatWasBeingTyped) {
  command_history h;
  for (const char *s : {"sphere a;", "sphere b;", "sphere b;", "  ", "ls;"}) h.add(s);
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"sphere a;", "sphere b;", "ls;"}));  // no repeats, no blanks
  EXPECT_EQ(h.newer(), std::nullopt);  // not walking yet
  EXPECT_EQ(h.older("sel"), "ls;");
  EXPECT_EQ(h.older("ignored"), "sphere b;");
  EXPECT_EQ(h.older(""), "sphere a;");
  EXPECT_EQ(h.older(""), std::nullopt);  // the oldest stays
  EXPECT_EQ(h.newer(), "sphere b;");
  EXPECT_EQ(h.newer(), "ls;");
  EXPECT_EQ(h.newer(), "sel");  // past the newest: the draft again
  EXPECT_EQ(h.newer(), std::nullopt);
  h.older("");
  h.add("select a;");  // running a statement starts the walk again below the newest
  EXPECT_EQ(h.older(""), "select a;");
}

TEST(CommandHistory, BoundDropsTheOldest) {
  command_history h;
  h.set_bound(2);
  for (const char *s : {"a;", "b;", "c;"}) h.add(s);
  EXPECT_EQ(h.entries(), (std::vector<std::string>{"b;", "c;"}));
  h.set_bound(0);
  h.add("d;");
  EXPECT_TRUE(h.entries().empty());
}

TEST(CommandHistory, FileTextKeepsEveryStatementWhole) {
  command_history h;
  for (const char *s : {"print \"a\\\\b\";", "two\nlines;", "plain;"}) h.add(s);
  std::string text = h.text();
  EXPECT_EQ(text, "print \"a\\\\\\\\b\";\ntwo\\nlines;\nplain;\n");
  command_history back;
  back.set_bound(2);
  back.read_text(text);
  EXPECT_EQ(back.entries(), (std::vector<std::string>{"two\nlines;", "plain;"}));
  EXPECT_EQ(back.older(""), "plain;");
}

}  // namespace
