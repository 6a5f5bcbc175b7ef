// The viewer's command line: letters, values, clamps and rates.
#include "options.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Settling follows parsing because it needs the rate text found there, and it runs whatever the
// outcome was, so usage errors pass through it too. The whole result is copied to out, so a caller
// may reuse one variable for several command lines.
viewer_state parsed(std::vector<std::string> args, parsed_command_line *out = nullptr) {
  viewer_state st;
  parsed_command_line cl = parse_options(args, st);
  settle_settings(st, cl.rate_text);
  if (out) *out = cl;
  return st;
}

// Empty text means 25, while a number that is not positive, such as 0 or -4, falls back to 30. The
// option must set the playing rate and the rate to reset to alike.
TEST(Options, RatesFromText) {
  struct {
    const char *text;
    int rate;
  } cases[] = {{"", 25},     {"pal", 25}, {"PAL", 25}, {"film", 24},
               {"ntsc", 30}, {"0", 30},   {"12", 12},  {"-4", 30}};
  for (auto &c : cases) EXPECT_EQ(rate_from_text(c.text), c.rate) << c.text;
  viewer_state st = parsed({"-r", "film"});
  EXPECT_EQ(st.play_rate, 24);
  EXPECT_EQ(st.reset_rate, 24);
}

// A value may stand in the option's word or in the next one, and -5 after -T is read as a value
// although it starts with a dash. Out-of-range values move to the nearest limit: 20 becomes 8, 2
// becomes 1.8. A -g of exactly 1 leaves the lookup off.
TEST(Options, Clamps) {
  EXPECT_EQ(parsed({"-m20"}).magnification, 8);
  EXPECT_EQ(parsed({"-m", "0"}).magnification, 1);
  EXPECT_EQ(parsed({"-s0"}).shrink, 1);
  EXPECT_EQ(parsed({"-T", "-5"}).sequence_delay, 0);
  EXPECT_FLOAT_EQ(parsed({"-k", "2"}).memory_factor, 1.8f);
  EXPECT_FLOAT_EQ(parsed({"-k0"}).memory_factor, 0.0f);
  EXPECT_FALSE(parsed({"-g", "1"}).lookup_active);
  EXPECT_TRUE(parsed({"-g", "1.0001"}).lookup_active);
  EXPECT_TRUE(parsed({"-K"}).lookup_active);
}

TEST(Options, GroupedLettersValuesAndFiles) {
  parsed_command_line cl;
  // In -vzm3 the letters v and z take no value and m takes the rest of the word, 3. Options end at
  // the first file name, so the -v after a.iff is kept as a file.
  viewer_state st = parsed({"-vzm3", "-l", "2", "-c", "a.iff", "-v", "b.iff"}, &cl);
  EXPECT_TRUE(st.verbose);
  EXPECT_FALSE(st.load_z);
  EXPECT_EQ(st.magnification, 3);
  EXPECT_EQ(st.nesting_limit, 2u);
  EXPECT_FALSE(st.display_enabled);
  EXPECT_EQ(cl.files, (std::vector<std::string>{"a.iff", "-v", "b.iff"}));
}

TEST(Options, AnimationRangesAndRefusals) {
  parsed_command_line cl;
  // Order matters: -c switches the display off and the later -n switches it on again. The refused
  // -C still swallows its value x, while -D takes none, so f remains the file. A refusal is
  // recorded and parsing goes on.
  viewer_state st = parsed({"-c", "-n", "1", "10", "2", "-C", "x", "-D", "f"}, &cl);
  EXPECT_TRUE(st.animation);
  EXPECT_TRUE(st.display_enabled) << "-n turns display back on";
  EXPECT_EQ(st.start, 1);
  EXPECT_EQ(st.end, 10);
  EXPECT_EQ(st.step, 2);
  EXPECT_EQ(cl.refusals, (std::vector<std::string>{"-C option not supported", "Stereo Mode Not Supported"}));
  EXPECT_EQ(cl.files, std::vector<std::string>{"f"});
  parsed({"-N5", "1", "1", "f"}, &cl);
  EXPECT_EQ(cl.outcome, parsed_command_line::RUN);
}

// -e takes the exposure when a number follows (in the word or the next one); else it is the entropy analyser.
TEST(Options, ExposureOrEntropyAndColourWords) {
  // In -ev the e is followed by another letter, so the 2 in the next word is a file and not an
  // exposure. In -ve it comes last and may take 0.5. The text 1e is not a complete number, so it
  // stays a file.
  struct {
    std::vector<std::string> args;
    float exposure;
    bool entropy;
    std::vector<std::string> files;
  } cases[] = {
      {{"-e", "-1.5", "a.exr"}, -1.5f, false, {"a.exr"}}, {{"-e2", "a.exr"}, 2.0f, false, {"a.exr"}},
      {{"-e", "a.exr"}, 0.0f, true, {"a.exr"}},           {{"-ev", "2"}, 0.0f, true, {"2"}},
      {{"-ve", "0.5", "x"}, 0.5f, false, {"x"}},          {{"-e", "1e", "x"}, 0.0f, true, {"1e", "x"}},
  };
  for (auto &c : cases) {
    parsed_command_line cl;
    viewer_state st = parsed(c.args, &cl);
    EXPECT_FLOAT_EQ(cl.colour.exposure, c.exposure) << c.args[0] << " " << c.args[1];
    EXPECT_FLOAT_EQ(cl.colour.start_exposure, c.exposure);
    EXPECT_EQ(st.entropy, c.entropy) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(cl.files, c.files) << c.args[0] << " " << c.args[1];
  }
  parsed_command_line cl;
  // These words are matched whole before single letters are tried; otherwise -cs would begin with
  // -c. A plain -v afterwards still works as a letter.
  parsed({"-ocio", "s.ocio", "-cs", "ACEScg", "-display", "sRGB", "-view", "Raw", "-v", "f"}, &cl);
  EXPECT_EQ(cl.colour.config_file, "s.ocio");
  EXPECT_EQ(cl.colour.colour_space, "ACEScg");
  EXPECT_EQ(cl.colour.display, "sRGB");
  EXPECT_EQ(cl.colour.view, "Raw");
  EXPECT_EQ(cl.files, std::vector<std::string>{"f"});
  parsed({"-view"}, &cl);
  EXPECT_EQ(cl.outcome, parsed_command_line::USAGE) << "a colour word without its value";
}

TEST(Options, UsageAndHelp) {
  struct {
    std::vector<std::string> args;
    parsed_command_line::outcome_t outcome;
  } cases[] = {{{"-x"}, parsed_command_line::USAGE},
               {{"-b", "3", "f"}, parsed_command_line::USAGE},
               {{"-n", "1", "10", "2"}, parsed_command_line::USAGE},
               {{"-n", "1"}, parsed_command_line::USAGE},
               {{"-vh"}, parsed_command_line::HELP}};
  for (auto &c : cases) {
    parsed_command_line cl;
    parsed(c.args, &cl);
    EXPECT_EQ(cl.outcome, c.outcome) << c.args[0];
  }
}

TEST(Options, GraphicsRootProjectAndSearchDirectories) {
  setenv("GRAPH", "/g", 1);
  setenv("PROJ", "p", 1);
  viewer_state st = parsed({});
  EXPECT_EQ(st.search_dirs,
            (std::array<std::string, 6>{"", "./", "/g/image/p/", "/g/tex/p/", "/g/image/", "/g/tex/"}));
  // The options win over GRAPH and PROJ, which are still set here.
  st = parsed({"-W", "/w", "-P", "q"});
  EXPECT_EQ(st.search_dirs[2], "/w/image/q/");
  unsetenv("GRAPH");
  unsetenv("PROJ");
  // With neither variable nor option, the root falls back to a built-in folder.
  EXPECT_EQ(parsed({}).search_dirs[5], "/usr/users/graph/tex/");
  // The variable exists but is empty beforehand, so -G has to replace its value in the process
  // environment.
  setenv("RLAGAMMA", "", 1);
  parsed({"-G", "2.2"});
  EXPECT_STREQ(std::getenv("RLAGAMMA"), "2.2");
}

}  // namespace
