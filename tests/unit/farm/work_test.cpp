// kovafarm's reading of the work's arguments and the argument vector each chunk gets.
#include "work.h"

#include <gtest/gtest.h>

#include "farm_command_line.h"

namespace {

using words = std::vector<std::string>;

// Reads the arguments of a render or a conversion into a work_plan and checks the command line
// that chunk_argv builds for one chunk of its frames. A plan's error is checked before its other
// fields are used. frames_of lists the plan's whole frame range and cuts out the chunk, so start,
// end and step must be set before it is called. For renders the chunk becomes a start, an end and
// a step; for conversions it becomes explicit frame lists.
std::vector<frame_item> frames_of(const work_plan &plan, size_t first, size_t count) {
  std::string error;
  std::vector<frame_item> all = render_frames(*plan.start, *plan.end, *plan.by, error);
  return {all.begin() + long(first), all.begin() + long(first + count)};
}

struct render_case {
  words args;
  // first is the chunk's position in the whole list, not a frame number.
  size_t first, count;  // the chunk
  // With 0 the expected words hold no -n.
  int cpus;
  words expected;  // after "kb"
};

class render_chunks : public testing::TestWithParam<render_case> {};

TEST_P(render_chunks, keep_the_users_words_and_set_the_chunks_frames) {
  const render_case &c = GetParam();
  work_plan plan = read_render_args(c.args);
  ASSERT_EQ(plan.error, "");
  // Fills in what the arguments left out, here with the range 1 to 12 by 1. Without it frames_of
  // would read empty optionals.
  plan.start = plan.start.value_or(1), plan.end = plan.end.value_or(12), plan.by = plan.by.value_or(1);
  words argv = chunk_argv(plan, "kb", frames_of(plan, c.first, c.count), c.first, c.cpus);
  words expected{"kb"};
  expected.insert(expected.end(), c.expected.begin(), c.expected.end());
  EXPECT_EQ(argv, expected);
}

// In the third case the frames are 1, 3, 5, 7, 9, and the chunk at position 2 holds 5 and 7, so
// its first extension is 100 + 2 * 10 = 120. In the last case the step of 0.5 puts 1.5 and 2 at
// positions 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    table, render_chunks,
    testing::Values(
        // The user's range and -n give way to the chunk's; the rest stays in order.
        render_case{{"-s", "1", "-e", "12", "-n", "4", "-x", "64", "scene.ksl"},
                    3,
                    3,
                    1,
                    {"-render", "-s", "4", "-e", "6", "-b", "1", "-n", "1", "-x", "64", "scene.ksl"}},
        // A name list still leaves the last word for the scene: the chunk's flags go first.
        render_case{{"-l", "props", "hero", "scene.ksl"},
                    0,
                    2,
                    0,
                    {"-render", "-s", "1", "-e", "2", "-b", "1", "-l", "props", "hero", "scene.ksl"}},
        // Extension numbers continue across chunks.
        render_case{{"-s", "1", "-e", "9", "-b", "2", "-se", "100", "-be", "10", "s.ksl"},
                    2,
                    2,
                    0,
                    {"-render", "-s", "5", "-e", "7", "-b", "2", "-se", "120", "-be", "10", "s.ksl"}},
        render_case{{"-b", "0.5", "-e", "3", "-rep", "s.ksl"},
                    1,
                    2,
                    2,
                    {"-render", "-s", "1.5", "-e", "2", "-b", "0.5", "-n", "2", "-rep", "s.ksl"}}));

TEST(render_args, refusals) {
  // A flag that wants a name does not take a following flag as its value, so -rd before -x has no
  // argument.
  const std::pair<words, std::string> cases[] = {
      {{"a.ksl", "b.ksl"}, "more than one scene file: \"a.ksl\" and \"b.ksl\""},
      {{"-x", "64"}, "no scene file among the kovabatch arguments"},
      {{"-s"}, "no argument after \"-s\""},
      {{"-s", "one", "a.ksl"}, "-s needs a frame number, not \"one\""},
      {{"-rd", "-x", "a.ksl"}, "no argument after \"-rd\""},
      {{"-MB", "on", "a.ksl"}, "unknown render flag \"-MB\""},
  };
  for (const auto &[args, message] : cases) EXPECT_EQ(read_render_args(args).error, message);
}

TEST(render_args, numbers_take_words_that_look_like_flags) {
  // Numeric flags differ from -rd above: a word such as -3 is taken as their value although it
  // starts with a dash.
  work_plan plan = read_render_args({"-s", "-3", "-e", "-1", "-x", "-512", "a.ksl"});
  ASSERT_EQ(plan.error, "");
  EXPECT_EQ(*plan.start, -3);
  EXPECT_EQ(plan.scene, "a.ksl");
}

TEST(convert_args, chunks_name_their_frames_and_keep_the_options) {
  work_plan plan = read_convert_args({"-v", "-t", "tga", "-n", "1", "10", "2", "in.@.iff", "out/x.#"});
  ASSERT_EQ(plan.error, "");
  std::string error;
  std::vector<frame_item> frames = convert_frames(plan, "/w", error);
  ASSERT_EQ(frames.size(), 5u);  // 1, 3, 5, 7, 9: trasko reads no frame past the end
  // The output is resolved against the folder passed in, and # becomes a number of four digits.
  EXPECT_EQ(frames[4].output, "/w/out/x.0009");
  // Positions 1 and 2 of the list are frames 3 and 5.
  words argv = chunk_argv(plan, "tr", {frames.begin() + 1, frames.begin() + 3}, 1, 0);
  // The user's -n range gives way to the lists after -r for the input and -R for the output. The
  // options come out in a fixed order, with -t ahead of -v although the user gave -v first.
  EXPECT_EQ(argv, (words{"tr", "-t", "tga", "-v", "-r", "3,5", "-R", "3,5", "in.@.iff", "out/x.#"}));
}

TEST(convert_args, colour_and_layer_options_reach_every_chunk) {
  // -cs takes two words, and the second holds blanks; it must stay one argument, as the result is
  // a vector and not a line for a shell.
  work_plan plan = read_convert_args({"-layer", "beauty", "-cs", "ACEScg", "Linear Rec.709 (sRGB)",
                                      "-display", "sRGB", "-view", "Standard", "-ocio", "studio.ocio", "-n",
                                      "1", "4", "1", "r.#.exr", "v.#.png"});
  ASSERT_EQ(plan.error, "");
  std::string error;
  std::vector<frame_item> frames = convert_frames(plan, "/w", error);
  words argv = chunk_argv(plan, "tr", {frames.begin(), frames.begin() + 2}, 0, 0);
  EXPECT_EQ(argv, (words{"tr", "-layer", "beauty", "-cs", "ACEScg", "Linear Rec.709 (sRGB)", "-display",
                         "sRGB", "-view", "Standard", "-ocio", "studio.ocio", "-r", "1,2", "-R", "1,2",
                         "r.#.exr", "v.#.png"}));
}

TEST(farm_command_line, options_then_the_work) {
  // Words after -- belong to the work, so -x is passed on and not read as an option of kovafarm.
  const char *argv[] = {"kovafarm", "render", "-chunk", "5",  "-retries", "0",    "-cpus",
                        "2",        "-local", "--",     "-x", "8",        "s.ksl"};
  // 13 is the number of words above; the array has no null at its end, so the two must change
  // together.
  farm_command_line line = parse_farm_command_line(13, argv);
  ASSERT_EQ(line.error, "");
  EXPECT_EQ(line.command, farm_command::render);
  EXPECT_EQ(line.options.chunk, 5);
  EXPECT_EQ(line.options.retries, 0);
  EXPECT_EQ(line.options.cpus, 2);
  EXPECT_TRUE(line.options.local);
  EXPECT_EQ(line.work_args, (words{"-x", "8", "s.ksl"}));
}

}  // namespace
