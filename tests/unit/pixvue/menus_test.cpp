// The animation pattern of a file chosen in the open dialog, and the save dialog's format words.
#include "menus.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(menus, AnimationPatternFromAFileName) {
  struct row {
    const char *what, *path;
    // 0 means that no end was given, so it has to be found from the files.
    int end_given;
    std::set<std::string> files;
    const char *pattern;
    int start, step, end, width;
  };
  // For shot0010 the last digit run becomes the mark. 0011 is missing and 0012 exists, so the step
  // is 2, and the end is 14 because 0016 is missing. Width is for zero padding: 0010 gives 4, but
  // 22 gives 1. With f1 and an end of 3, neither f2 nor f3 exists and step 3 would pass the end,
  // so the search stops there.
  const row rows[] = {
      {"padded with a step of 2",
       "/d/shot0010.iff",
       0,
       {"/d/shot0010.iff", "/d/shot0012.iff", "/d/shot0014.iff"},
       "/d/shot#.iff",
       10,
       2,
       14,
       4},
      {"last digit run", "a1b22.iff", 0, {"a1b22.iff", "a1b23.iff"}, "a1b#.iff", 22, 1, 23, 1},
      {"digits only in the folder", "/d7/name.iff", 0, {}, "/d7/name.iff", 0, 0, 0, 1},
      {"alone: step 1, end at start", "x5.iff", 0, {"x5.iff"}, "x#.iff", 5, 1, 5, 1},
      {"end given stops the step search", "f1.iff", 3, {"f1.iff"}, "f#.iff", 1, 3, 3, 1},
      {"end below the start counts down", "f9.iff", 5, {"f9.iff", "f7.iff", "f5.iff"}, "f#.iff", 9, 2, 5, 1},
      {"end equal to the start", "f9.iff", 9, {}, "f#.iff", 9, 1, 9, 1},
      {"back slash parts", "c:\\x1\\f3.iff", 0, {"c:\\x1\\f3.iff"}, "c:\\x1\\f#.iff", 3, 1, 3, 1},
  };
  for (const row &r : rows) {
    // The set stands in for the disk, so the search for step and end sees just the names in the
    // row.
    animation_pattern a =
        pattern_from_name(r.path, r.end_given, [&](const std::string &n) { return r.files.count(n) > 0; });
    EXPECT_EQ(a.pattern, r.pattern) << r.what;
    EXPECT_EQ(a.start, r.start) << r.what;
    EXPECT_EQ(a.step, r.step) << r.what;
    EXPECT_EQ(a.end, r.end) << r.what;
    EXPECT_EQ(a.width, r.width) << r.what;
  }
}

// The numbers are the dialog's type entries, and an empty word stands for no particular format.
// Extensions are matched without regard to case, and spellings such as jpeg map to one word. The
// period in a.d/b belongs to the folder.
TEST(menus, SaveTypesGiveFormatWords) {
  EXPECT_EQ(save_format_word(1), "bmp");
  EXPECT_EQ(save_format_word(2), "iff");
  EXPECT_EQ(save_format_word(5), "tga");
  EXPECT_EQ(save_format_word(11), "jpg");
  EXPECT_EQ(save_format_word(12), "pic");
  EXPECT_EQ(save_format_word(13), "png");
  EXPECT_EQ(save_format_word(14), "exr");
  EXPECT_EQ(save_format_word(19), "");  // All Files: the viewer's own format
  EXPECT_EQ(save_format_word(20), "");
  EXPECT_EQ(word_of_extension("/a/b.TGA"), "tga");
  EXPECT_EQ(word_of_extension("b.jpeg"), "jpg");
  EXPECT_EQ(word_of_extension("b.rgb"), "qrg");
  EXPECT_EQ(word_of_extension("b.png"), "png");
  EXPECT_EQ(word_of_extension("b.exr"), "exr");
  EXPECT_EQ(word_of_extension("a.d/b"), "");
  EXPECT_EQ(word_of_extension("b.xyz"), "");
}

TEST(menus, TypedNamesNeverHideTheirFormat) {
  struct row {
    const char *what, *typed, *chosen, *path, *word;
    bool asks;
  };
  // The user is asked only when the typed name ends in an unknown extension, because then a second
  // one is appended: out.xyz becomes out.xyz.tga. Frame marks and all-digit endings get the
  // extension without a question. All Files leaves a bare name as it is.
  const row rows[] = {
      {"no extension takes the chosen type's", "/d/out", "tga", "/d/out.tga", "tga", false},
      {"All Files without an extension", "/d/out", "", "/d/out", "", false},
      {"a known extension wins over the type", "/d/out.png", "iff", "/d/out.png", "png", false},
      {"a frame mark is no extension", "/d/shot.#", "iff", "/d/shot.#.iff", "iff", false},
      {"a frame number is no extension", "/d/take.0001", "bmp", "/d/take.0001.bmp", "bmp", false},
      {"an unknown extension asks for the type's", "/d/out.xyz", "tga", "/d/out.xyz.tga", "tga", true},
      {"an unknown extension with All Files asks for the own format", "/d/out.xyz", "", "/d/out.xyz.iff", "iff",
       true},
      {"a period in a folder is no extension", "/d.x/out", "gif", "/d.x/out.gif", "gif", false},
  };
  for (const row &r : rows) {
    save_choice c = choose_save(r.typed, r.chosen);
    EXPECT_EQ(c.path, r.path) << r.what;
    EXPECT_EQ(c.word, r.word) << r.what;
    EXPECT_EQ(!c.question.empty(), r.asks) << r.what;
    if (r.asks) {
      // The question has to contain the final path, so that the user sees the name that will
      // really be written.
      EXPECT_NE(c.question.find(r.path), std::string::npos) << r.what;
    }
  }
}

}  // namespace
