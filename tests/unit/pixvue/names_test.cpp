// Frame names of animations and the detection of numbered files for a name ending in a period.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "frame_names.h"

namespace {

// A width of 0 leaves padding to the mark: # pads frame 7 to 0007, @ gives plain 7. A nonzero
// width overrides both and is a minimum, so 12345 at width 2 keeps its five digits. In a#b##c the
// text from the first # to the last is replaced as a whole, b included. Without a mark, a period
// and the number are appended.
TEST(FrameNames, Forms) {
  struct {
    const char *pattern;
    int frame, width;
    bool pad;
    const char *name;
  } cases[] = {
      {"shot.#.iff", 7, 0, false, "shot.0007.iff"}, {"shot.#.iff", 7, 2, false, "shot.07.iff"},
      {"a#b##c", 12, 0, false, "a0012c"},           {"shot.@.iff", 7, 0, false, "shot.7.iff"},
      {"shot.@.iff", 7, 3, false, "shot.007.iff"},  {"shot", 7, 0, false, "shot.7"},
      {"shot", 7, 0, true, "shot.0007"},            {"shot", 7, 3, false, "shot.007"},
      {"shot", 12345, 2, false, "shot.12345"},
      // Marks in a folder's name are part of the folder.
      {"take #2/hd.#.iff", 3, 0, false, "take #2/hd.0003.iff"}, {"take #2/hd", 3, 0, false, "take #2/hd.3"},
      {"a@b/c.@.iff", 3, 0, false, "a@b/c.3.iff"},
  };
  for (auto &c : cases) EXPECT_EQ(frame_file_name(c.pattern, c.frame, c.width, c.pad), c.name) << c.pattern;
}

// Unlike frame_file_name, this leaves a name without a mark as it is. The run of @ sets the width,
// so @@@ turns frame 1 into 001, and #+100 is added before padding: 3 + 100 gives 0103.
TEST(FrameNames, AsTheConverterWritesThem) {
  struct {
    const char *pattern;
    int frame;
    const char *name;
  } cases[] = {
      {"seq_@@@.iff", 1, "seq_001.iff"},          {"seq_%03d.iff", 12, "seq_012.iff"},
      {"take #2/hd.#.iff", 3, "take #2/hd.0003.iff"}, {"take #2/out.#+100.rla", 3, "take #2/out.0103.rla"},
      {"take #2/plain.iff", 3, "take #2/plain.iff"},
  };
  for (auto &c : cases) EXPECT_EQ(library_frame_name(c.pattern, c.frame), c.name) << c.pattern;
}

class SequenceDetection : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("pixvue_seq_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "sub");
    // The empty prefix lets tests pass absolute names; the last four lead nowhere, so they find
    // nothing until a test replaces one.
    dirs = {"", "./", "/nonexistent/", "/nonexistent/", "/nonexistent/", "/nonexistent/"};
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // The temporary stream closes at the end of the statement, so the file is on disk before
  // detection runs. The folder must exist already, since a stream creates none.
  void touch(const std::string &name) { std::ofstream(dir / name) << "x"; }
  std::filesystem::path dir;
  std::array<std::string, 6> dirs;
};

TEST_F(SequenceDetection, FindsStartEndStepAndPadding) {
  // shot.txt has no number and other.0001 has another stem, so neither counts. Frames 10, 12 and
  // 14 lie 2 apart, and 0010 gives width 4.
  for (const char *n : {"sub/shot.0010", "sub/shot.0012", "sub/shot.0014", "sub/shot.txt", "sub/other.0001"}) touch(n);
  detected_sequence s = detect_sequence((dir / "sub" / "shot.").string(), dirs, 0);
  ASSERT_TRUE(s.found);
  EXPECT_EQ(s.start, 10);
  EXPECT_EQ(s.end, 14);
  EXPECT_EQ(s.step, 2);
  EXPECT_EQ(s.width, 4);
}

// A single file has no gap to measure, so the step falls back to 1. The number 5 has no leading
// zero, hence width 0.
TEST_F(SequenceDetection, OneNumberGivesStepOneAndNoneGivesNothing) {
  touch("sub/one.5");
  detected_sequence s = detect_sequence((dir / "sub" / "one.").string(), dirs, 0);
  EXPECT_TRUE(s.found);
  EXPECT_EQ(s.start, 5);
  EXPECT_EQ(s.end, 5);
  EXPECT_EQ(s.step, 1);
  EXPECT_EQ(s.width, 0);
  EXPECT_FALSE(detect_sequence((dir / "sub" / "missing.").string(), dirs, 0).found);
}

TEST_F(SequenceDetection, NumbersFollowedByAnExtension) {
  struct row {
    const char *what;
    std::vector<const char *> files;
    const char *name;
    int start, end, step;
    const char *pattern;
  };
  const std::string d = dir.string() + "/sub/";
  // The gaps in 1, 2, 60 are 1 and 58, giving step 1. Counting cl.3.bak would turn the step of 2
  // into 1, and counting sa.0002.tga would move the start from 10 to 2.
  const row rows[] = {
      {"padded with an extension", {"hd.0001.iff", "hd.0002.iff", "hd.0060.iff"}, "hd.", 1, 60, 1, "hd.#.iff"},
      {"plain numbers with an extension", {"pl.9.tga", "pl.10.tga", "pl.11.tga"}, "pl.", 9, 11, 1, "pl.@.tga"},
      {"files with another extension are no frames", {"cl.2.iff", "cl.4.iff", "cl.3.bak"}, "cl.", 2, 4, 2, "cl.@.iff"},
      {"no extension keeps the name without its period", {"tk.003", "tk.005"}, "tk.", 3, 5, 2, "tk"},
      {"the extension with the most files wins over a stray one",
       {"sa.0010.iff", "sa.0011.iff", "sa.0012.iff", "sa.0002.tga"}, "sa.", 10, 12, 1, "sa.#.iff"},
      {"a folder with a mark in its name", {"take #2/hd.0001.iff", "take #2/hd.0002.iff"}, "take #2/hd.", 1, 2, 1,
       "take #2/hd.#.iff"},
  };
  for (const row &r : rows) {
    std::filesystem::create_directories(dir / "sub" / "take #2");
    for (const char *f : r.files) touch(std::string("sub/") + f);
    detected_sequence s = detect_sequence(d + r.name, dirs, 0);
    ASSERT_TRUE(s.found) << r.what;
    EXPECT_EQ(s.start, r.start) << r.what;
    EXPECT_EQ(s.end, r.end) << r.what;
    EXPECT_EQ(s.step, r.step) << r.what;
    EXPECT_EQ(s.pattern, d + r.pattern) << r.what;
    // Pattern, start and width together must rebuild the first file's name, so files[0] has to be
    // the lowest frame of its row. For tk, width 3 gives tk.003.
    EXPECT_EQ(frame_file_name(s.pattern, r.start, s.width, false), d + r.files[0]) << r.what;
  }
}

TEST_F(SequenceDetection, SearchDirectoriesArePrefixes) {
  touch("sub/take.1");
  touch("sub/take.2");
  // The entry carries its own closing slash because it is a prefix put before the name.
  dirs[2] = dir.string() + "/";
  detected_sequence s = detect_sequence("sub/take.", dirs, 0);
  ASSERT_TRUE(s.found);
  EXPECT_EQ(s.start, 1);
  EXPECT_EQ(s.end, 2);
}

}  // namespace
