// Frame names, name analysis and the dialog's preview of numbered file sequences.
#include "sequence.h"

#include <gtest/gtest.h>

#include <set>

namespace {

CSequence make(const std::string &pattern, int start, int end, int increment, int padding) {
  CSequence s;
  s.pattern = pattern, s.start = start, s.end = end, s.increment = increment, s.padding = padding;
  return s;
}

TEST(WeftorFrameName, Table) {
  struct row {
    CSequence s;
    int64_t index;
    std::string name;
  } rows[] = {
      {make("f.#.iff", 1, 3, 1, 4), 0, "f.0001.iff"},
      {make("f.#.iff", 1, 3, 1, 4), 2, "f.0003.iff"},
      {make("f.#.iff", 1, 3, 1, 4), 3, ""},             // past the end
      {make("f.#.iff", 1, 3, 1, 4), -1, "f.0003.iff"},  // the last frame
      {make("f.#.iff", 1, 0, 1, 0), 41, "f.42.iff"},    // end 0: no limit
      {make("f.#.iff", 10, 1, 3, 0), 0, "f.10.iff"},    // descending: 10, 7, 4, 1
      {make("f.#.iff", 10, 1, 3, 0), 3, "f.1.iff"},
      {make("f.#.iff", 10, 1, 3, 0), 4, ""},
      {make("f.#.iff", 10, 1, 3, 0), -1, "f.1.iff"},
      {make("f.#.iff", 5, 5, 1, 0), 0, "f.5.iff"},  // start = end: one frame
      {make("f.#.iff", 5, 5, 1, 0), 1, ""},
      {make("still.iff", 1, 9, 1, 0), 0, "still.iff"},  // no '#': exactly one frame
      {make("still.iff", 1, 9, 1, 0), 1, ""},
      {make("#/#_#", 7, 0, 1, 3), 0, "007/007_007"},  // every '#' is replaced
      {make("f.#", 1, 10, 4, 2), -1, "f.09"},         // last = start + |(end - start) / inc| * inc
      {make("f.#", 1, 0, 0, 0), 2, "f.3"},            // an increment of 0 from a file steps by 1
      {make("f.#", 2147483647, 0, 1, 0), 1, ""},      // past 32 bits: no name
  };
  for (const row &r : rows) EXPECT_EQ(r.s.frame_name(r.index), r.name) << r.s.pattern << " index " << r.index;
}

TEST(WeftorNameAnalysis, DirectoryDigitsAreNotLookedAt) {
  CSequence s;
  s.analyse_name("C:\\shots\\take2\\fld_odd.0007.iff", [](const std::string &) { return false; });
  EXPECT_EQ(s.pattern, "C:\\shots\\take2\\fld_odd.#.iff");
  EXPECT_EQ(s.start, 7);
  EXPECT_EQ(s.padding, 4);
  EXPECT_EQ(s.end, 7);  // no file after the first
  EXPECT_EQ(s.increment, 1);

  CSequence t;
  t.analyse_name("/shots/take2/odd", [](const std::string &) { return true; });
  EXPECT_EQ(t.pattern, "/shots/take2/odd");
  EXPECT_EQ(t.start, 1);
  EXPECT_EQ(t.padding, 0);
}

// Every character but the digits of the file name part is kept as typed: no prefix is a host or a stream.
TEST(WeftorNameAnalysis, NamesAsTyped) {
  struct row {
    std::string name, pattern;
    int start, padding;
  } rows[] = {
      {"/shots/take_12:30/odd.0001.iff", "/shots/take_12:30/odd.#.iff", 1, 4},
      {"srv:out.0001.iff", "srv:out.#.iff", 1, 4},
      {"pipe:f.7.ppm", "pipe:f.#.ppm", 7, 0},
      {"fd:3", "fd:#", 3, 0},
      {"take@2/odd @ 5.ppm", "take@2/odd @ #.ppm", 5, 0},
      {"it's \"odd\" 09.ppm", "it's \"odd\" #.ppm", 9, 2},
      {"/a:1/b 2/c", "/a:1/b 2/c", 1, 0},  // digits only in the folders: no frame number
  };
  for (const row &r : rows) {
    CSequence s;
    s.analyse_name(r.name, [](const std::string &) { return false; });
    EXPECT_EQ(s.pattern, r.pattern) << r.name;
    EXPECT_EQ(s.start, r.start) << r.name;
    EXPECT_EQ(s.padding, r.padding) << r.name;
    EXPECT_EQ(s.frame_name(0), r.name);
  }
}

TEST(WeftorNameAnalysis, ProbesIncrementAndEnd) {
  const std::set<std::string> files = {"even12.rgb", "even14.rgb", "even16.rgb", "even20.rgb"};
  CSequence s;
  s.analyse_name("even12.rgb", [&](const std::string &n) { return files.count(n) > 0; });
  EXPECT_EQ(s.pattern, "even#.rgb");
  EXPECT_EQ(s.start, 12);
  EXPECT_EQ(s.padding, 0);
  EXPECT_EQ(s.increment, 2);
  EXPECT_EQ(s.end, 16);  // even18 is missing: the count stops there
}

TEST(WeftorNameAnalysis, OutputIsNeverProbed) {
  CSequence s;
  s.is_output = 1;
  s.increment = 5;
  s.analyse_name("out.0100.iff", [](const std::string &) -> bool {
    ADD_FAILURE() << "probed";
    return true;
  });
  EXPECT_EQ(s.pattern, "out.#.iff");
  EXPECT_EQ(s.start, 100);
  EXPECT_EQ(s.end, 0);
  EXPECT_EQ(s.increment, 5);
}

TEST(WeftorPreview, Cases) {
  EXPECT_EQ(make("a.#", 1, 3, 1, 0).preview(), "a.1\na.2\na.3\n");
  EXPECT_EQ(make("a.#", 1, 4, 1, 0).preview(), "a.1\na.2\na.3\na.4\n");
  EXPECT_EQ(make("a.#", 1, 10, 1, 2).preview(), "a.01\na.02\na.03\na.04\n...\na.10\n");
  EXPECT_EQ(make("a.#", 1, 0, 1, 0).preview(), "a.1\na.2\na.3\na.4\n...\n");
  EXPECT_EQ(make("single", 1, 0, 1, 0).preview(), "single\n");
}

}  // namespace
