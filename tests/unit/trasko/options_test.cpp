// The converter's option scanner: grouping, "/" options, arguments, -n/-N, help and usage.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts the program name in front, as in a real argv, so the parser's options start at index 1. The
// array ends with this call, so the returned command_line must not keep pointers into it.
command_line parse(std::vector<const char *> words) {
  words.insert(words.begin(), "trasko");
  return parse_command_line(static_cast<int>(words.size()), words.data());
}

// names is compared only when kind is convert; in other rows it stays empty.
struct kind_case {
  std::vector<const char *> words;
  command_kind kind;
  std::vector<std::string> names;
};

// The first deciding word wins: "-v -h -x" is help, but "-x -h" is usage because the unknown
// letter comes first. A bare "-n" at the end is dropped like "-t", while "-n 1 10" is refused for
// having two of its three words.
TEST(Options, KindAndNames) {
  using k = command_kind;
  const kind_case cases[] = {
      {{}, k::convert, {}},
      {{"a.iff", "b.tga"}, k::convert, {"a.iff", "b.tga"}},
      {{"-sv", "a", "b"}, k::convert, {"a", "b"}},
      {{"/v", "a"}, k::convert, {"a"}},
      {{"/tmp.iff"}, k::convert, {"/tmp.iff"}},
      {{"/vs"}, k::convert, {"/vs"}},  // longer than two characters: a name
      {{"-", "-"}, k::convert, {"-", "-"}},
      {{"a", "-v"}, k::convert, {"a", "-v"}},  // options end at the first name
      {{"-t"}, k::convert, {}},                // argument missing at the end: dropped
      {{"-h"}, k::help, {}},
      {{"-v", "-h", "-x"}, k::help, {}},  // nothing after -h is looked at
      {{"-vh"}, k::help, {}},
      {{"-x", "-h"}, k::usage, {}},
      {{"--"}, k::usage, {}},
      {{"-:"}, k::usage, {}},
      {{"-s-"}, k::usage, {}},
      {{"-n", "1", "10"}, k::usage, {}},  // -n needs three words
      {{"-N", "1"}, k::usage, {}},
      {{"-n"}, k::convert, {}},
  };
  for (const auto &c : cases) {
    const command_line line = parse(c.words);
    std::string shown;
    // The rows have no titles, so the joined words identify the failing one in the message.
    for (const char *w : c.words) shown += std::string(w) + " ";
    EXPECT_EQ(line.kind, c.kind) << shown;
    if (c.kind == command_kind::convert) {
      EXPECT_EQ(line.names, c.names) << shown;
    }
  }
}

// "/g" after -W has the shape of a slash option but is taken as the argument, and so is the "/p"
// attached to -P.
TEST(Options, ArgumentsInTheSameOrTheNextWord) {
  const command_line line =
      parse({"-ttga", "-f", "bmp", "-Vpal", "-C", "lzw", "-q90", "-W", "/g", "-P/p", "-m", "x"});
  ASSERT_EQ(line.kind, command_kind::convert);
  const trasko_settings &s = line.settings;
  EXPECT_EQ(s.output_format, "tga");
  EXPECT_EQ(s.input_format, "bmp");
  EXPECT_EQ(s.video_mode, "pal");
  EXPECT_EQ(s.tiff_compression, "lzw");
  EXPECT_EQ(s.jpeg_quality, "90");
  EXPECT_EQ(s.graph_dir, "/g");
  EXPECT_EQ(s.project_dir, "/p");
  EXPECT_TRUE(s.map_mode);
  EXPECT_EQ(line.names, std::vector<std::string>{"x"});
  // A slash option is exactly two characters long, so it cannot carry an attached argument and
  // "/Vpal" counts as a name.
  EXPECT_EQ(parse({"/Vpal"}).names, std::vector<std::string>{"/Vpal"});
}

TEST(Options, InputAndOutputFormatAliases) {
  const command_line line = parse({"-i", "gif", "-o", "ppm"});
  EXPECT_EQ(line.settings.input_format, "gif");
  EXPECT_EQ(line.settings.output_format, "ppm");
}

// The word after -t is taken without a look at its dash, so "-v" becomes the format and verbose
// stays off.
TEST(Options, ArgumentMayLookLikeAnOption) {
  const command_line line = parse({"-t", "-v", "a"});
  EXPECT_EQ(line.settings.output_format, "-v");
  EXPECT_FALSE(line.settings.verbose);
}

// With "-s -v" the v is read last, so clearing verbose only at the moment s is read would not be
// enough.
TEST(Options, SilentClearsVerboseWhereverItStands) {
  EXPECT_FALSE(parse({"-s", "-v"}).settings.verbose);
  EXPECT_FALSE(parse({"-vs"}).settings.verbose);
  EXPECT_TRUE(parse({"-v"}).settings.verbose);
  EXPECT_TRUE(parse({"-vs"}).settings.silent);
}

// The three words are start, end and step, joined as start-endxstep: 1, 10, 2 give "1-10x2". The
// first may be attached, as in "-N5", and "-1" is read as a number, not an option, which gives
// "5--1x1". The texts of -r and -R are kept as written.
TEST(Options, SequenceWordsAreJoined) {
  const command_line line = parse({"-n", "1", "10", "2", "-N5", "-1", "1", "in", "out"});
  ASSERT_EQ(line.kind, command_kind::convert);
  EXPECT_EQ(line.settings.input_sequence, "1-10x2");
  EXPECT_EQ(line.settings.output_sequence, "5--1x1");
  EXPECT_EQ(line.names, (std::vector<std::string>{"in", "out"}));
  EXPECT_EQ(parse({"-r", "1-5,7", "-R", "2"}).settings.input_sequence, "1-5,7");
  EXPECT_EQ(parse({"-r", "1-5,7", "-R", "2"}).settings.output_sequence, "2");
}

// next() stays inside "-sv" until its letters are used up. argument() has to follow the 't'
// directly: it takes the rest of that word, so g, i and f are not returned as options. At the end
// index() is 4, the position of "name" in argv.
TEST(OptionScanner, LettersOneByOne) {
  const char *argv[] = {"trasko", "-sv", "/m", "-tgif", "name"};
  option_scanner scan(5, argv);
  EXPECT_EQ(scan.next(), 's');
  EXPECT_EQ(scan.next(), 'v');
  EXPECT_EQ(scan.next(), 'm');
  EXPECT_EQ(scan.next(), 't');
  EXPECT_STREQ(scan.argument(), "gif");
  EXPECT_EQ(scan.next(), option_scanner::end);
  EXPECT_EQ(scan.index(), 4);
}

// Options of a whole word: -cs takes two words, the others one; "-view" and "-ocio" are not letter groups.
TEST(Options, ColourOptionsOfAWholeWord) {
  const command_line line = parse({"-v", "-cs", "ACEScg", "sRGB", "-display", "sRGB", "-view", "Raw", "-ocio",
                                   "studio.ocio", "-layer", "beauty", "in.exr", "out.png"});
  ASSERT_EQ(line.kind, command_kind::convert);
  const trasko_settings &s = line.settings;
  EXPECT_TRUE(s.verbose);
  EXPECT_EQ(s.colour_from, "ACEScg");
  EXPECT_EQ(s.colour_to, "sRGB");
  EXPECT_EQ(s.display, "sRGB");
  EXPECT_EQ(s.view, "Raw");
  EXPECT_EQ(s.ocio_config, "studio.ocio");
  EXPECT_EQ(s.exr_layer, "beauty");
  EXPECT_TRUE(s.colour_managed());
  EXPECT_EQ(line.names, (std::vector<std::string>{"in.exr", "out.png"}));
  // Choosing a layer alone does not switch colour management on.
  EXPECT_FALSE(parse({"-layer", "x", "a", "b"}).settings.colour_managed());
  // A whole-word option that lacks its words is a usage error, unlike a one-letter option such as
  // -t, which is dropped at the end of the line.
  for (const auto &words : std::vector<std::vector<const char *>>{{"-cs", "sRGB"}, {"-view"}, {"-ocio"}})
    EXPECT_EQ(parse(words).kind, command_kind::usage) << words[0];
}

}  // namespace
