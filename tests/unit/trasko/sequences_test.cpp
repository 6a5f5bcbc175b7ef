// Sequence texts: lists of frames and ranges, counting down, steps that never pass the end, errors.
#include "sequences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parses the text and copies out every frame in order. The error is dropped here, so a caller that
// cares about it calls parse_sequence itself. It holds the whole sequence in memory, which suits
// short sequences only.
std::vector<float> frames_of(const char *text) {
  const sequence_result r = parse_sequence(text);
  std::vector<float> out;
  for (int64_t i = 0; i < r.frames.size(); ++i) out.push_back(r.frames.at(i));
  return out;
}

struct frames_case {
  const char *text;
  std::vector<float> frames;
};

TEST(Sequence, Frames) {
  const frames_case cases[] = {
      {"5", {5}},
      {"2-4", {2, 3, 4}},
      {"1-2x0.5", {1, 1.5f, 2}},
      {"1-10x2", {1, 3, 5, 7, 9}},  // never past the end
      {"1-5x2", {1, 3, 5}},
      {"5-1", {5, 4, 3, 2, 1}},
      {"10-1x4", {10, 6, 2}},
      {"10-1x-4", {10, 6, 2}},  // the direction comes from the range, the step gives its size
      {"1-5,10-20x2,50", {1, 2, 3, 4, 5, 10, 12, 14, 16, 18, 20, 50}},
      {"1/3/2", {1, 3, 2}},
      {"-5-10x5", {-5, 0, 5, 10}},
      {"-2--4", {-2, -3, -4}},
      {"-1.5", {-1.5f}},
      {"0.25-0.75x.25", {0.25f, 0.5f, 0.75f}},
      {"1-2x0.1", {1, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f, 1.7f, 1.8f, 1.9f, 2}},
      {"3-3", {3}},
  };
  for (const auto &c : cases) {
    // EXPECT lets the later cases run on after a mismatch, so one run reports each bad text.
    EXPECT_EQ(parse_sequence(c.text).error, sequence_error::none) << c.text;
    const std::vector<float> got = frames_of(c.text);
    // This has to be an ASSERT: the loop below indexes c.frames up to got.size() and would read
    // past its end if the sizes differed.
    ASSERT_EQ(got.size(), c.frames.size()) << c.text;
    // EXPECT_FLOAT_EQ allows a few units in the last place, since a frame such as 1.3 reached by
    // steps of 0.1 need not round to exactly 1.3f.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.frames[i]) << c.text << " #" << i;
  }
}

TEST(Sequence, HundredDownToOne) {
  const std::vector<float> got = frames_of("100-1");
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(got.front(), 100);
  EXPECT_EQ(got[1], 99);
  EXPECT_EQ(got.back(), 1);
}

// A text of sound form can still fail: 0-1x0.0000000001 asks for about ten thousand million
// frames. The limit counts the whole list, as the two ranges of 2000000000 show.
TEST(Sequence, Errors) {
  const struct {
    const char *text;
    sequence_error error;
  } cases[] = {
      {"", sequence_error::malformed},
      {"a", sequence_error::malformed},
      {"1-", sequence_error::malformed},
      {"1-5x", sequence_error::malformed},
      {"1,,2", sequence_error::malformed},
      {"1,", sequence_error::malformed},
      {"5x2", sequence_error::malformed},
      {"1-5x2x3", sequence_error::malformed},
      {" 1", sequence_error::malformed},
      {"1 ", sequence_error::malformed},
      {"+1", sequence_error::malformed},
      {".", sequence_error::malformed},
      {"1e5", sequence_error::malformed},
      {"1-5y2", sequence_error::malformed},
      {"1-10x0", sequence_error::zero_step},
      {"1-10x-0.0", sequence_error::zero_step},
      {"1-3000000000", sequence_error::too_long},
      {"1-2000000000,1-2000000000", sequence_error::too_long},
      {"0-1x0.0000000001", sequence_error::too_long},
      {"1-99999999999999999999999999999999999999999", sequence_error::malformed},  // beyond a float
  };
  for (const auto &c : cases) EXPECT_EQ(parse_sequence(c.text).error, c.error) << '"' << c.text << '"';
}

TEST(Sequence, LongRangeIsNotExpandedInMemory) {
  const sequence_result r = parse_sequence("1-1000000000");
  ASSERT_EQ(r.error, sequence_error::none);
  EXPECT_EQ(r.frames.size(), 1000000000);
  // 1e9 is 512 x 1953125, which a float holds exactly, so a plain comparison works for the last
  // index.
  EXPECT_EQ(r.frames.at(999999999), 1e9f);
}

}  // namespace
