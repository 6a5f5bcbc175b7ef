// Frame numbers in names: "#", "@", runs of "@", arithmetic around the frame, printf forms.
#include <gtest/gtest.h>

#include "flib/access.h"

#include <string>

namespace {

TEST(FrameName, Substitution) {
  const struct {
    const char *name;
    float frame;
    const char *expected;
  } cases[] = {
      {"in.#.rgb", 7, "in.0007.rgb"},
      {"in.#.rgb", 12.5f, "in.0012.rgb"},  // the padded form truncates
      {"in.@.rgb", 7, "in.7.rgb"},
      {"in.@.rgb", 2.5f, "in.2.5.rgb"},
      {"in.@.rgb", 12.5f, "in.12.5.rgb"},
      {"in.@.rgb", 0.125f, "in.0.125.rgb"},
      {"in.@.rgb", -3, "in.-3.rgb"},
      {"in.#.rgb", -3, "in.-003.rgb"},
      {"in.@@@.rgb", 7, "in.007.rgb"},
      {"in.@@.rgb", 123, "in.123.rgb"},
      {"out.#+100.rla", 1, "out.0101.rla"},
      {"out.#+100.rla", 12, "out.0112.rla"},
      {"out.@*2.rla", 3, "out.6.rla"},
      {"out.@@@@@-1.rla", 10, "out.00009.rla"},
      {"out.100-#.rla", 1, "out.0099.rla"},
      {"out.#+x.rla", 1, "out.0001.rla"},  // an unknown name is a variable worth 0
      {"out.#+.rla", 1, "out.0000.rla"},   // arithmetic that does not evaluate gives 0
      {"image_in.vrx.@", 42, "image_in.vrx.42"},
      {"img#.rgb", 7, "img0007.rgb"},
      {"my.dir/img#.rgb", 7, "my.dir/img0007.rgb"},  // a '.' in a directory starts no arithmetic
      {"a#b#.rgb", 7, "a#b0007.rgb"},                // the last '#' is the one
      {"a.@.#.rgb", 7, "a.@.0007.rgb"},              // '#' wins over '@'
      {"in.%03d.rgb", 7, "in.007.rgb"},
      {"in.%d.rgb", 7.9f, "in.7.rgb"},
      {"in.%4d.rgb", 7, "in.   7.rgb"},
      {"in.%.2f.rgb", 7, "in.7.00.rgb"},
      {"in.%.2f.rgb", 2.5f, "in.2.50.rgb"},
      {"in.%03d.%d.rgb", 7, "in.007.7.rgb"},
      {"in.%s.%x.%%.%05.rgb", 7, "in.%s.%x.%%.%05.rgb"},  // other conversions stay as they are
      {"in.%123d.rgb", 7, "in.%123d.rgb"},
      {"in.%.f.rgb", 7, "in.%.f.rgb"},
      {"in.%03d.#.rgb", 7, "in.%03d.0007.rgb"},  // printf forms only without '#' or '@'
      {"plain.rgb", 7, "plain.rgb"},
      {"stdin", 7, "stdin"},
      {"STDOUT", 7, "STDOUT"},
      {"fd:3", 7, "fd:3"},
      {"in.#.rgb", 3e30f, "in.2147483647.rgb"},  // huge frames still give a name
  };
  for (const auto &c : cases)
    EXPECT_EQ(fl_frame_string(c.name, c.frame), c.expected) << c.name << " @ " << c.frame;
}

TEST(FrameName, PlainNumberForm) {
  EXPECT_EQ(fl_number_string(7), "7");
  EXPECT_EQ(fl_number_string(2.5), "2.5");
  EXPECT_EQ(fl_number_string(1.23456), "1.2346");
  EXPECT_EQ(fl_number_string(100), "100");
}

TEST(FrameExpression, ArithmeticAroundTheFrame) {
  EXPECT_EQ(fl_frame_string("out.2*(#+1)-1.rla", 3), "out.0007.rla");
  EXPECT_EQ(fl_frame_string("out.#/0.rla", 1), "out.0001/0.rla");  // '/' ends the name part
  EXPECT_EQ(fl_frame_string("out.(#.rla", 1), "out.0000.rla");
  EXPECT_EQ(fl_frame_string((std::string("out.") + std::string(10000, '(') + "#.rla").c_str(), 1), "out.0000.rla");
}

}  // namespace
