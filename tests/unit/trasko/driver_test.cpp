// The driver's decisions: names and terminal rules, sequence set-up, summary and usage texts.
#include "driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

bool no_tty(const char *) {
  return false;
}
bool all_tty(const char *) {
  return true;
}
bool in_tty(const char *name) {
  return std::strcmp(name, "stdin") == 0;
}
bool out_tty(const char *name) {
  return std::strcmp(name, "stdout") == 0;
}

// One word can mean either end: with stdin redirected, "a.iff" is the output, and with stdin on a
// terminal it is the input. The word "stdin" alone becomes the output while the input defaults to
// stdin, hence same_name, yet a pair of "-" is accepted.
TEST(Names, DefaultsAndTerminals) {
  const struct {
    std::vector<std::string> words;
    tty_test tty;
    names_outcome outcome;
    const char *input;
    const char *output;
  } cases[] = {
      {{}, no_tty, names_outcome::ok, "stdin", "stdout"},
      {{}, in_tty, names_outcome::usage, "", ""},
      {{}, out_tty, names_outcome::usage, "", ""},
      {{"a.iff"}, no_tty, names_outcome::ok, "stdin", "a.iff"},  // redirected input: the name is the output
      {{"a.iff"}, out_tty, names_outcome::ok, "stdin", "a.iff"},
      {{"a.iff"}, in_tty, names_outcome::ok, "a.iff", "stdout"},
      {{"a.iff"}, all_tty, names_outcome::usage, "", ""},  // would write image data to the terminal
      {{"a.iff", "b.tga"}, all_tty, names_outcome::ok, "a.iff", "b.tga"},  // given names are not tested
      {{"a.iff", "a.iff"}, no_tty, names_outcome::same_name, "a.iff", "a.iff"},
      {{"-", "-"}, no_tty, names_outcome::ok, "-", "-"},
      {{"stdin"}, no_tty, names_outcome::same_name, "stdin", "stdin"},
      {{"a", "b", "c"}, no_tty, names_outcome::usage, "", ""},
  };
  for (const auto &c : cases) {
    const chosen_names n = choose_names(c.words, c.tty);
    EXPECT_EQ(n.outcome, c.outcome) << c.words.size() << " words";
    // Rows that expect usage hold "" only as a filler, so their names are not compared.
    if (c.outcome != names_outcome::usage) {
      EXPECT_EQ(n.input, c.input);
      EXPECT_EQ(n.output, c.output);
    }
  }
}

// Reads values 0 to n - 1 through at(). The caller chooses n, so a wrong count has to be caught by
// a separate check of seq.count.
std::vector<float> all(const frame_list &l, int64_t n) {
  std::vector<float> out;
  for (int64_t i = 0; i < n; ++i) out.push_back(l.at(i));
  return out;
}

TEST(Sequences, MissingTextsFillEachOther) {
  trasko_settings s;
  sequences seq = set_up_sequences(s, nullptr);
  EXPECT_EQ(seq.count, 1);
  EXPECT_EQ(all(seq.input, 1), std::vector<float>{1});

  // The second argument stands for FRAME and fills both sequences when neither is set.
  seq = set_up_sequences(s, "3-5");
  EXPECT_EQ(seq.count, 3);
  EXPECT_EQ(all(seq.output, 3), (std::vector<float>{3, 4, 5}));

  s.input_sequence = "7-8";
  seq = set_up_sequences(s, "3-5");  // FRAME only counts when neither was given
  EXPECT_EQ(seq.count, 2);
  EXPECT_EQ(all(seq.output, 2), (std::vector<float>{7, 8}));

  // Without the reset, "7-8" would stay as the input and the output's "9" would not be copied to
  // it.
  s.input_sequence.reset();
  s.output_sequence = "9";
  seq = set_up_sequences(s, nullptr);
  EXPECT_EQ(all(seq.input, 1), std::vector<float>{9});
}

// "100-1" counts down over 100 values and "1-10" up over 10, so the count is 10. At index 9 the
// input is 100 - 9 = 91 and the output 1 + 9 = 10.
TEST(Sequences, DifferentLengthsUseTheShorter) {
  trasko_settings s;
  s.input_sequence = "100-1";
  s.output_sequence = "1-10";
  const sequences seq = set_up_sequences(s, nullptr);
  EXPECT_TRUE(seq.lengths_differ);
  EXPECT_EQ(seq.count, 10);
  EXPECT_EQ(seq.input.at(9), 91);
  EXPECT_EQ(seq.output.at(9), 10);
}

// The input text is valid here, so bad_text has to come from the output. The second call has empty
// settings, which makes the FRAME text "one" the one that gets parsed.
TEST(Sequences, ErrorsNameTheirText) {
  trasko_settings s;
  s.input_sequence = "1-5";
  s.output_sequence = "1-5x0";
  sequences seq = set_up_sequences(s, nullptr);
  EXPECT_EQ(seq.error, sequence_error::zero_step);
  EXPECT_EQ(seq.bad_text, "1-5x0");
  seq = set_up_sequences(trasko_settings{}, "one");
  EXPECT_EQ(seq.error, sequence_error::malformed);
}

// The plural starts at two for both words, so zero takes the singular: "0 image converted, 0
// error".
TEST(Texts, SummaryAndUsage) {
  EXPECT_EQ(summary_line(1, 1), "1 image converted, 1 error\n");
  EXPECT_EQ(summary_line(3, 0), "3 images converted, 0 error\n");
  EXPECT_EQ(summary_line(2, 2), "2 images converted, 2 errors\n");
  EXPECT_EQ(summary_line(0, 0), "0 image converted, 0 error\n");
  EXPECT_EQ(usage_line("trasko"), "Usage: trasko [options] [-f fromformat] [-t toformat] [fromimg] [pelk]\n");
}

// A command, marked by a leading "|" or "pipe:", keeps its "#" or "@" as written; the plain name
// gets the frame padded to four digits.
TEST(Texts, StepNames) {
  EXPECT_EQ(step_name("in.#.rgb", 3), "in.0003.rgb");
  EXPECT_EQ(step_name("|cat in.#.rgb", 3), "|cat in.#.rgb");
  EXPECT_EQ(step_name("pipe:cat in.@.rgb", 3), "pipe:cat in.@.rgb");
}

}  // namespace
