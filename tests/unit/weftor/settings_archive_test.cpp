// Settings files: the exact bytes of the defaults, round trips with long patterns, damaged files refused.
#include "settings_archive.h"

#include <gtest/gtest.h>

namespace {

// Compares settings files with fixed bytes, reads them back, and feeds damaged copies to
// read_settings. The bytes here are one default sequence: a counted text "#", then five 32-bit
// numbers, low byte first, of which only the increment is not 0. A file holds three sequences, the
// first one preceded by the class description.
std::vector<uint8_t> default_sequence_bytes() {
  return {0x01, '#', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

TEST(WeftorSettingsFile, DefaultsByteForByte) {
  std::vector<uint8_t> expected = {0xFF, 0xFF, 0x01, 0x00, 0x09, 0x00, 'C', 'S',
                                   'e',  'q',  'u',  'e',  'n',  'c',  'e'};
  for (int i = 0; i < 3; i++) {
    // Later sequences carry a two-byte reference to the class instead of its description.
    if (i > 0) expected.insert(expected.end(), {0x01, 0x80});
    const auto seq = default_sequence_bytes();
    expected.insert(expected.end(), seq.begin(), seq.end());
  }
  EXPECT_EQ(write_settings(sequence_set{}), expected);
}

TEST(WeftorSettingsFile, CountedTextLengths) {
  // Length prefixes: one byte below 255, 0xFF + 16 bits below 0xFFFE, else 0xFF 0xFFFF + 32 bits.
  struct row {
    // The lengths sit on both sides of each limit; 70000 is 0x11170, stored as 70 11 01 00.
    size_t length;
    std::vector<uint8_t> prefix;
  } rows[] = {{254, {0xFE}},
              {255, {0xFF, 0xFF, 0x00}},
              {0xFFFD, {0xFF, 0xFD, 0xFF}},
              {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
              {70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}}};
  for (const row &r : rows) {
    sequence_set set;
    set[0].pattern = std::string(r.length, 'x');
    set[1].pattern = "/frames/odd.#.iff";
    set[2] = CSequence{"out.#", -5, 0, 7, 4, 1};
    const std::vector<uint8_t> bytes = write_settings(set);
    ASSERT_GT(bytes.size(), 15 + r.prefix.size());
    // The class description takes 15 bytes: six of header and nine of name.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 15, bytes.begin() + 15 + long(r.prefix.size())), r.prefix)
        << r.length;
    sequence_set back;
    std::string why;
    ASSERT_TRUE(read_settings(bytes.data(), bytes.size(), &back, &why)) << why;
    EXPECT_EQ(back, set) << r.length;
  }
}

TEST(WeftorSettingsFile, DamagedFilesAreRefusedAndChangeNothing) {
  const std::vector<uint8_t> good = write_settings(sequence_set{});
  std::vector<std::vector<uint8_t>> bad;
  // Every shorter length is tried, from an empty file to one lacking its last byte.
  for (size_t n = 0; n < good.size(); n++)
    bad.emplace_back(good.begin(), good.begin() + long(n));  // cut short
  auto changed = [&](size_t at, uint8_t v) {
    auto b = good;
    b[at] = v;
    return b;
  };
  bad.push_back(changed(2, 2));      // schema 2
  bad.push_back(changed(6, 'D'));    // another class
  // Offset 37 is the first reference: 15 bytes of description plus 22 of the first sequence.
  bad.push_back(changed(37, 0x02));  // a reference to something else than the class
  sequence_set kept;
  // A pattern unlike the default shows up any partial overwrite by a refused read.
  kept[0].pattern = "kept";
  for (const auto &b : bad) {
    sequence_set s = kept;
    std::string why;
    EXPECT_FALSE(read_settings(b.data(), b.size(), &s, &why)) << b.size();
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(s, kept);
  }
}

}  // namespace
