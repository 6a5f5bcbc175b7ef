// Sequence names of the access layer: frame substitution with arithmetic, number text, splitting, extensions.
#include "flib/access.h"

#include <gtest/gtest.h>

#include <string>

#include "flib/error.h"

namespace {

// The frame is a float so that cases can ask for fractions and for values beyond an int. The
// expected text holds for both functions that build a name.
struct frame_case {
  const char *name;
  float frame;
  const char *expected;
};

// A lone '@' keeps a fraction, while '#' and runs of '@' truncate and pad with zeros, '#' to four
// places and a run to its own length. Arithmetic comes before padding: "in.@@@+10.rgb" at 7
// becomes 17 and then "017". A minus sign counts towards the width, so -3 gives "-003", and 1e10
// is limited to the largest 32-bit int.
TEST(FrameName, SubstitutesEveryNotation) {
  const frame_case cases[] = {
      {"in.#.rgb", 7, "in.0007.rgb"},
      {"in.@.rgb", 7, "in.7.rgb"},
      {"in.@.rgb", 2.5f, "in.2.5.rgb"},
      {"in.#.rgb", 12.5f, "in.0012.rgb"},  // the value is truncated
      {"in.@.rgb", 12.5f, "in.12.5.rgb"},
      {"out.#+100.rla", 1, "out.0101.rla"},
      {"out.#*2.rla", 5, "out.0010.rla"},
      {"out.@-0.5.rla", 3, "out.3.5.rla"},  // the arithmetic ends at the first '.' of the suffix...
      {"out.(@+1)*2.rla", 3, "out.8.rla"},  // ...and starts after the last '.' before the marker
      {"frame#", 7, "frame0007"},
      {"in.#.rgb", -3, "in.-003.rgb"},
      {"in.@.#.rgb", 7, "in.@.0007.rgb"},  // '#' wins over '@'
      {"in.@@@.rgb", 7, "in.007.rgb"},
      {"in.@@.rgb", 123, "in.123.rgb"},
      {"in.@@@@@@.rgb", 42.9f, "in.000042.rgb"},
      {"in.@@@+10.rgb", 7, "in.017.rgb"},
      {"in.%03d.rgb", 7, "in.007.rgb"},
      {"in.%d.rgb", 7.9f, "in.7.rgb"},
      {"in.%4d.rgb", 7, "in.   7.rgb"},
      {"in.%.2f.rgb", 7, "in.7.00.rgb"},
      {"in.%d.%03d.rgb", 12, "in.12.012.rgb"},
      {"in.%s.rgb", 7, "in.%s.rgb"},  // other conversions stay as written
      {"in.%%d.rgb", 7, "in.%%d.rgb"},
      {"in.%123d.rgb", 7, "in.%123d.rgb"},
      {"plain.rgb", 7, "plain.rgb"},
      {"stdout", 7, "stdout"},
      {"StdIn", 7, "StdIn"},
      {"fd:#", 7, "fd:#"},
      {"FD:3.@", 7, "FD:3.@"},
      {"my.dir/in#.rgb", 3, "my.dir/in0003.rgb"},  // a directory's '.' starts no arithmetic
      {"shots/a.#/x.rgb", 3, "shots/a.0003/x.rgb"},
      {"in.#.rgb", 1e10f, "in.2147483647.rgb"},
      {"out.@@@@@-1.rla", 10, "out.00009.rla"},
      {"out.100-#.rla", 1, "out.0099.rla"},
      {"out.#+x.rla", 1, "out.0001.rla"},  // an unknown name is a variable worth 0
      {"image_in.vrx.@", 42, "image_in.vrx.42"},
      {"a#b#.rgb", 7, "a#b0007.rgb"},  // the last '#' is the one
      {"in.%.f.rgb", 7, "in.%.f.rgb"},
      {"in.%03d.#.rgb", 7, "in.%03d.0007.rgb"},  // printf forms only without '#' or '@'
  };
  for (const frame_case &c : cases) {
    char buf[256];
    // ASSERT leaves the test on failure, so the buffer is not compared when the call did not
    // report success.
    ASSERT_EQ(fl_frame_name(buf, sizeof buf, c.name, c.frame), 0) << c.name;
    EXPECT_STREQ(buf, c.expected) << c.name << " frame " << c.frame;
    // The string form has to agree with the buffer form on each name, including those that come
    // back unchanged.
    EXPECT_EQ(fl_frame_string(c.name, c.frame), c.expected) << c.name;
  }
}

// Where the text around a marker is no arithmetic, the marker is part of the name, which stays as typed.
TEST(FrameName, TextAroundAMarkerThatIsNoArithmeticLeavesTheNameAsTypedAndNoError) {
  // Cleared first, so that the check at the end sees only an error set by the calls in between.
  fl_set_error(0);
  // All these run at frame 7. In "in.#+1/0.rgb" the sum stops at the '/', giving 7+1 as "0008"
  // with "/0.rgb" left alone. In "user@host:shot.@.tga" the last '@' is the marker and the earlier
  // one stays.
  const std::pair<const char *, const char *> cases[] = {
      {"in.#)(.rgb", "in.#)(.rgb"},
      {"in.@/0.rgb", "in.7/0.rgb"},  // '/' ends the arithmetic: a directory follows
      {"in.#+.rgb", "in.#+.rgb"},
      {"in.#+1/0.rgb", "in.0008/0.rgb"},
      {"mail@home.tga", "mail@home.tga"},
      {"/srv/user@host/shot.tga", "/srv/user@host/shot.tga"},
      {"user@host:shot.@.tga", "user@host:shot.7.tga"},
      {"/srv/user@host/in.#.tga", "/srv/user@host/in.0007.tga"},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(fl_frame_string(name, 7), expected) << name;
  // Ten thousand open parentheses and none closed: the nesting must neither exhaust the evaluator
  // nor change the name.
  std::string deep = std::string("out.") + std::string(10000, '(') + "#.rla";
  EXPECT_EQ(fl_frame_string(deep.c_str(), 1), deep);
  EXPECT_EQ(fl_get_error(), 0);
}

// A null argument is a bad call, while a result that does not fit is a bad name. "in.0001" has 7
// characters, so with its zero it fills the 8 bytes exactly and must still be accepted.
TEST(FrameName, RefusesNullAndShortBuffers) {
  char buf[8];
  EXPECT_EQ(fl_frame_name(nullptr, 8, "in.#", 1), FL_BAD_CALL);
  EXPECT_EQ(fl_frame_name(buf, sizeof buf, nullptr, 1), FL_BAD_CALL);
  EXPECT_EQ(fl_frame_name(buf, sizeof buf, "in.#.rgb", 1), FL_BAD_NAME);  // 11 characters and the zero
  EXPECT_EQ(fl_frame_name(buf, sizeof buf, "in.#", 1), 0);
  EXPECT_STREQ(buf, "in.0001");
}

// Values are rounded to four decimals before trimming: 3.14159 gives "3.1416", and 0.00001 becomes
// 0.0000 and then "0". Only zeros after the point are dropped, so 100 keeps its own. Large values
// are written out in full without an exponent.
TEST(FormatNumber, DropsTrailingZerosAndBarePoint) {
  const std::pair<double, const char *> cases[] = {
      {7, "7"},       {100, "100"},        {2.5, "2.5"},   {0.25, "0.25"},
      {-1.5, "-1.5"}, {3.14159, "3.1416"}, {0.00001, "0"}, {1e30, "1000000000000000019884624838656"},
  };
  for (auto [value, expected] : cases) {
    char buf[64];
    ASSERT_EQ(fl_format_number(buf, sizeof buf, value), 0);
    EXPECT_STREQ(buf, expected) << value;
  }
  // "100" needs four bytes with its zero, one more than there are here.
  char small[3];
  EXPECT_EQ(fl_format_number(small, sizeof small, 100), FL_BAD_NAME);
  EXPECT_EQ(fl_format_number(nullptr, 8, 1), FL_BAD_CALL);
}

// The frame may stand before or after the extension, and directories are dropped for both kinds of
// slash. The frame stays text, which keeps the zeros of "0012" and lets a range such as "1-5"
// through. Without a frame part, inner dots stay in the base, as in "a.b.c".
TEST(SplitName, FindsBaseFrameAndExtension) {
  struct split_case {
    const char *name, *base, *extension, *frame;
  };
  const split_case cases[] = {
      {"image.0012.rgb", "image", "rgb", "0012"},
      {"image.rgb.0012", "image", "rgb", "0012"},
      {"shots/a.b/image.0001.tif", "image", "tif", "0001"},
      {"c:\\seq\\image.7.tga", "image", "tga", "7"},
      {"image.rgb", "image", "rgb", ""},
      {"image", "image", "", ""},
      {"a.b.c", "a.b", "c", ""},
      {"img.1-5.rgb", "img", "rgb", "1-5"},
      {"img.-3.rgb", "img", "rgb", "-3"},
      {"img.,4.rgb", "img", "rgb", ",4"},
  };
  for (const split_case &c : cases) {
    // Filled with "x" so that an output left untouched fails where an empty string is expected.
    std::string base = "x", extension = "x", frame = "x";
    fl_split_name(c.name, &base, &extension, &frame);
    EXPECT_EQ(base, c.base) << c.name;
    EXPECT_EQ(extension, c.extension) << c.name;
    EXPECT_EQ(frame, c.frame) << c.name;
  }
  // Each output is optional: a null pointer skips that part and the others are still found.
  std::string only;
  fl_split_name("image.0012.rgb", nullptr, &only, nullptr);
  EXPECT_EQ(only, "rgb");
}

// The word must be a whole part between dots, though not necessarily the last: "a.tga.rgb" matches
// "tga", and a comma also ends a part. Case counts, directory names do not match, and a name that
// is a pipe matches nothing even when its command ends in ".tga".
TEST(HasExtension, MatchesWholeWordsOutsidePipes) {
  struct ext_case {
    const char *name, *word;
    int expected;
  };
  const ext_case cases[] = {
      {"x.tiff", "tif", 0},     {"x.tiff", "tiff", 1},   {"a.tga.rgb", "tga", 1}, {"a.tga,3", "tga", 1},
      {"a.tga", "tga", 1},      {"x.TGA", "tga", 0},     {"xtga", "tga", 0},      {"|cat >x.tga", "tga", 0},
      {"pipe:x.tga", "tga", 0}, {"dir.tga/x", "tga", 0},
  };
  for (const ext_case &c : cases)
    EXPECT_EQ(fl_has_extension(c.name, c.word), c.expected) << c.name << " " << c.word;
}

}  // namespace
