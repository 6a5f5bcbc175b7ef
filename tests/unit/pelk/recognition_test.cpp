// Recognition by content first, then by the hint word or extension, and pelk's command-line forms.
#include "command_line.h"
#include "pelk/pelk_test_util.h"

using pelk_test::file_bytes;

namespace {

// Checks which reader pelk picks for given bytes and hint, and what its command-line parser makes
// of the accepted and refused forms. Both tests loop over a local table and compare with the
// expected result. In the first, a magic number beats the hint, and the hint decides when the
// bytes say nothing.
TEST(recognition, content_then_hint_then_weak_checks) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  // Targa has no magic number at its start, so with an empty hint this must be recognised by a
  // plausible header: type 2, 1 x 1, 24 bits.
  std::vector<uint8_t> tga =
      file_bytes().u8({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 1, 2, 3}).v;
  // Matches no format, which leaves the choice to the hint: a word in either case, or a file
  // name's extension.
  std::vector<uint8_t> junk = {1, 2, 3};
  struct {
    std::vector<uint8_t> bytes;
    std::string hint;
    const char *expect;  // null: not recognised
  } cases[] = {
      {png, "", "png"},
      {png, "tga", "png"},  // the magic number wins over the hint
      {file_bytes().text("GIF89a").v, "", "gif"},
      {{'M', 'M', 0, 42}, "", "tiff"},
      {{0xFF, 0xD8, 0xFF, 0xE0}, "", "jpeg"},
      {file_bytes().text("P6 1 1 255\n").v, "", "ppm"},
      {file_bytes().text("BM").le32_at(14, 40).v, "", "bmp"},
      {{0x01, 0xDA, 1, 1}, "", "rgb"},
      {{0x53, 0x80, 0xF6, 0x34}, "", "pic"},
      {{0x80, 0x2A, 0x5F, 0xD7}, "", "cin"},
      {{'I', 'I', 0, 4, 2, 0, 1, 0}, "", "pxb"},
      {{0xEB, 0xE8, 0, 0, 1, 0}, "", "lff"},
      {tga, "", "tga"},
      {junk, "TGA", "tga"},
      {junk, "0001.vst", "tga"},
      {junk, "rla", "rla"},
      {junk, "ost", "ost"},
      {junk, "yuvs", "yuv"},
      {junk, "pri", "lff"},
      {junk, "", nullptr},
      {junk, "doc", nullptr},
  };
  for (const auto &c : cases) {
    const pelk::reader_entry *r = pelk::recognise(c.bytes, c.hint);
    if (!c.expect) {
      EXPECT_EQ(r, nullptr) << c.hint;
    } else {
      // ASSERT, because the name is read through r next; a failure ends the loop and skips the
      // remaining rows.
      ASSERT_NE(r, nullptr) << c.expect;
      EXPECT_STREQ(r->name, c.expect) << c.hint;
    }
  }
}

// With -s, a last word of stdout keeps the file name, while 0001.tga leaves the file empty and
// passes on just the hint tga.
TEST(command_line, accepted_and_refused_forms) {
  struct {
    std::vector<std::string> args;
    bool ok;
    std::string file, hint, problem;
  } cases[] = {
      {{"-s", "dir/a.png", "stdout"}, true, "dir/a.png", "a.png", ""},
      {{"-s", "noext", "stdout"}, true, "noext", "", ""},
      {{"-s"}, true, "", "", ""},
      {{"-s", "f", "0001.tga"}, true, "", "tga", ""},
      {{"-sf", "x.0001.tga"}, true, "", "tga", ""},
      {{"-sf"}, false, "", "", "-sf needs one extension"},
      {{"-f", "tga"}, true, "", "tga", ""},
      {{"/x/y.bmp"}, true, "/x/y.bmp", "y.bmp", ""},
      {{}, false, "", "", "no arguments"},
      {{"-x"}, false, "", "", "unknown option -x"},
      {{"-f"}, false, "", "", "-f needs a format word"},
      {{"-f", "doc"}, false, "", "", "unknown format doc"},
      {{"-f", "tga", "extra"}, false, "", "", "unexpected word extra"},
      {{"-s", "a.png", "elsewhere"}, false, "", "", "unexpected word elsewhere"},
      {{"-s", "-q"}, false, "", "", "unknown option -q"},
      {{"a.png", "b.png"}, false, "", "", "unexpected word b.png"},
  };
  for (const auto &c : cases) {
    pelk::invocation inv = pelk::parse_command_line(c.args);
    // The fields are compared for refused forms too, so a refusal must leave file and hint empty.
    EXPECT_EQ(inv.ok, c.ok) << c.problem;
    EXPECT_EQ(inv.file, c.file);
    EXPECT_EQ(inv.hint, c.hint);
    EXPECT_EQ(inv.problem, c.problem);
  }
}

}  // namespace
