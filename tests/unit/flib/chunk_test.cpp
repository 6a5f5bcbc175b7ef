// The chunk container: layouts written to files, pipes and memory, and reading, skipping and parsing them.
#include "flib/chunk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flib/bytes.h"
#include "flib/error.h"
#include "flib/stream.h"
#include "flib/test_files.h"

namespace {

// Builds container bytes by hand: identifiers, big-endian numbers, data and padding.
struct bytes_of {
  std::vector<uint8_t> v;
  bytes_of &id(const char *s) {
    // Exactly four characters are copied, without a terminator, so the text must be at least four
    // long.
    v.insert(v.end(), s, s + 4);
    return *this;
  }
  bytes_of &be(uint32_t x) {
    // The most significant byte goes first: 0x80000002 becomes 80 00 00 02. The shift must be
    // signed, because the loop ends when it reaches -8.
    for (int sh = 24; sh >= 0; sh -= 8) v.push_back(uint8_t(x >> sh));
    return *this;
  }
  bytes_of &hdr(const char *s, uint32_t size) { return id(s).be(size); }
  bytes_of &text(const std::string &t) {
    v.insert(v.end(), t.begin(), t.end());
    return *this;
  }
  bytes_of &zeros(size_t n) {
    v.insert(v.end(), n, 0);
    return *this;
  }
  bytes_of &add(const std::vector<uint8_t> &more) {
    v.insert(v.end(), more.begin(), more.end());
    return *this;
  }
  // Lets a chain of calls be passed or assigned directly wherever a byte vector is expected.
  operator std::vector<uint8_t>() const { return v; }
};

// A memory stream reading a copy of the bytes.
struct mem_in {
  // The stream reads from this vector's own storage, so it must stay alive and unresized until the
  // destructor body has closed the stream.
  std::vector<uint8_t> data;
  fl_stream *s;
  explicit mem_in(std::vector<uint8_t> d) : data(std::move(d)) {
    s = fl_open(fl_mem_name(data.data(), int64_t(data.size())).c_str(), "r");
  }
  ~mem_in() { fl_close(s); }
};

// A memory stream writing into a buffer; `bytes` gives what was written so far.
struct mem_out {
  // Must be declared before `s`, whose initialiser takes the address and size of this buffer. It
  // holds 65536 bytes.
  std::vector<uint8_t> buf = std::vector<uint8_t>(1 << 16);
  fl_stream *s = fl_open(fl_mem_name(buf.data(), int64_t(buf.size())).c_str(), "w");
  ~mem_out() { fl_close(s); }
  // Takes the stream position as the count of bytes written. That holds after fl_end_group only
  // because the position is back at the end once the group's size has been patched.
  std::vector<uint8_t> bytes() const { return {buf.begin(), buf.begin() + fl_tell(s)}; }
};

// Turns bytes into text so that a failed comparison prints them readably: {0x46, 0x0a} becomes "46
// 0a " with a trailing space.
std::string hex(const std::vector<uint8_t> &v) {
  std::string out;
  char b[4];
  for (uint8_t c : v) {
    // Two digits, a space and the terminator fill the four bytes of `b` exactly.
    snprintf(b, sizeof b, "%02x ", c);
    out += b;
  }
  return out;
}

// Gives the number for an identifier that is only known at run time, such as one from a case
// table: "ABCD" becomes 0x41424344. It reads four bytes, so shorter text is not allowed.
uint32_t id_of(const char *text) {
  return fl_get_be32(reinterpret_cast<const uint8_t *>(text));
}

// The reverse of id_of. The result is four characters long even when the number contains zero
// bytes.
std::string id_text(uint32_t id) {
  return {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
}

// Writes a FOR4 group of type TEST with a 5-byte and a 4-byte member.
void write_sample_group(fl_stream *s) {
  // A failed ASSERT returns from this helper only, so the calling test still goes on to its own
  // checks.
  ASSERT_EQ(fl_begin_group(s, FL_ID("FOR4"), FL_ID("TEST")), 0);
  ASSERT_EQ(fl_put_chunk(s, FL_ID("ABCD"), 5, "hello"), 0);
  ASSERT_EQ(fl_put_chunk(s, FL_ID("EFGH"), 4, "abcd"), 0);
  ASSERT_EQ(fl_end_group(s), 0);
}

// The members take 28 bytes: 8 + 5 + 3 for ABCD with its padding, and 8 + 4 for EFGH, which needs
// none. Expected group sizes below rely on that number.
const std::vector<uint8_t> sample_members =
    bytes_of().hdr("ABCD", 5).text("hello").zeros(3).hdr("EFGH", 4).text("abcd");

// Reads the sample group back: two members, then the end of the group and of the file.
void expect_sample_group(fl_stream *s) {
  uint32_t id = 0, type = 0;
  int32_t size = 0;
  ASSERT_EQ(fl_enter_group(s, &id, &type), 0);
  EXPECT_EQ(id_text(id) + id_text(type), "FOR4TEST");
  ASSERT_EQ(fl_next(s, &id, &size), 0);
  EXPECT_EQ(id_text(id), "ABCD");
  EXPECT_EQ(size, 5);
  char data[8] = {};
  // Only the 5 data bytes are read here. The 3 padding bytes are left for the next call to step
  // over before it looks for EFGH.
  EXPECT_EQ(fl_read_data(s, data, 5), 5);
  EXPECT_STREQ(data, "hello");
  auto *got = static_cast<const char *>(fl_get_chunk(s, &id, &size));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(id_text(id) + std::string(got, size_t(size)), "EFGHabcd");
  // The first FL_END marks the end of the group, which stays open until fl_leave_group. The second
  // one comes from the root and marks the end of the file.
  EXPECT_EQ(fl_next(s, &id, &size), FL_END);
  EXPECT_EQ(fl_leave_group(s), 0);
  EXPECT_EQ(fl_next(s, &id, &size), FL_END);
}

TEST(ChunkLayout, GroupOnSeekableFileHasItsSizePatched) {
  scratch_dir d;
  fl_stream *s = fl_open((d / "g.iff").c_str(), "w");
  ASSERT_NE(s, nullptr);
  write_sample_group(s);
  ASSERT_EQ(fl_close(s), 0);
  // A group's size counts its 4-byte type and its members but not its own 8-byte header, giving 4
  // + 28 = 32 here.
  std::vector<uint8_t> want = bytes_of().hdr("FOR4", 4 + 28).id("TEST").add(sample_members);
  EXPECT_EQ(hex(read_file(d / "g.iff")), hex(want));

  s = fl_open((d / "g.iff").c_str(), "r");
  ASSERT_NE(s, nullptr);
  expect_sample_group(s);
  fl_close(s);
}

TEST(ChunkLayout, GroupOnPipeEndsWithTerminator) {
  scratch_dir d;
  fl_stream *s = fl_open(("pipe:cat > " + (d / "g.iff")).c_str(), "w");
  ASSERT_NE(s, nullptr);
  write_sample_group(s);
  // The file is read straight afterwards, so the close must not return before `cat` has written
  // everything.
  ASSERT_EQ(fl_close(s), 0);
  // A pipe cannot go back to fill in the size, so the header keeps 0x80000002 and an empty GEND
  // chunk closes the group.
  std::vector<uint8_t> want =
      bytes_of().hdr("FOR4", 0x80000002).id("TEST").add(sample_members).hdr("GEND", 0);
  EXPECT_EQ(hex(read_file(d / "g.iff")), hex(want));

  // The same bytes are read through a pipe and from a seekable file, and the reader has to find
  // the group's end by its GEND in both.
  for (std::string name : {"pipe:cat " + (d / "g.iff"), d / "g.iff"}) {
    SCOPED_TRACE(name);
    s = fl_open(name.c_str(), "r");
    ASSERT_NE(s, nullptr);
    expect_sample_group(s);
    fl_close(s);
  }
}

// A member of n data bytes is padded to the alignment of the group it is in; a FOR8 group is itself padded.
struct padding_case {
  const char *group;
  int32_t n;
  // Length of the data with its padding. The chunk header still holds the unpadded n, while the
  // group's size counts the padded length.
  size_t padded;
  // Zeros that follow the whole group and are not counted in its size. With n = 5 in a FOR8 group
  // the size is 4 + 8 + 8 = 20, and 4 zeros bring it to 24.
  size_t group_pad;
};

class ChunkPadding : public ::testing::TestWithParam<padding_case> {};

TEST_P(ChunkPadding, MemberIsPaddedToTheGroupAlignment) {
  const padding_case &c = GetParam();
  // n can be at most 9: beyond that substr returns fewer bytes than the expected header and
  // padding are worked out from.
  std::string data = std::string("123456789").substr(0, size_t(c.n));
  std::vector<uint8_t> want = bytes_of()
                                  .hdr(c.group, uint32_t(4 + 8 + c.padded))
                                  .id("TEST")
                                  .hdr("DATA", uint32_t(c.n))
                                  .text(data)
                                  .zeros(c.padded - size_t(c.n))
                                  .zeros(c.group_pad);
  // Both ways of writing a chunk must produce identical bytes, padding included.
  for (bool scratch : {false, true}) {
    SCOPED_TRACE(scratch ? "fl_new_chunk" : "fl_put_chunk");
    mem_out out;
    ASSERT_EQ(fl_begin_group(out.s, id_of(c.group), FL_ID("TEST")), 0);
    if (scratch) {
      // Asks for 16 bytes although only 5 or 9 are sent, so the header must carry the length given
      // to fl_send_chunk and not the length reserved.
      char *area = static_cast<char *>(fl_new_chunk(out.s, FL_ID("DATA"), 16));
      ASSERT_NE(area, nullptr);
      memcpy(area, data.data(), data.size());
      ASSERT_EQ(fl_send_chunk(out.s, c.n), 0);
    } else {
      ASSERT_EQ(fl_put_chunk(out.s, FL_ID("DATA"), c.n, data.data()), 0);
    }
    ASSERT_EQ(fl_end_group(out.s), 0);
    EXPECT_EQ(hex(out.bytes()), hex(want));

    // Read back, followed by a second group: the reader must land on it.
    std::vector<uint8_t> file = bytes_of().add(out.bytes()).hdr("FOR4", 4).id("NEXT");
    mem_in in(file);
    uint32_t id, type;
    int32_t size;
    ASSERT_EQ(fl_enter_group(in.s, &id, &type), 0);
    auto *got = static_cast<const char *>(fl_get_chunk(in.s, &id, &size));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got, size_t(size)), data);
    EXPECT_EQ(fl_next(in.s, &id, &size), FL_END);
    // Leaving must also step over the group's own padding. For FOR8 with n = 5 the next group
    // starts at 8 + 20 + 4 = 32, and without the last 4 the reader would meet zeros instead of a
    // header.
    ASSERT_EQ(fl_leave_group(in.s), 0);
    ASSERT_EQ(fl_enter_group(in.s, &id, &type), 0);
    EXPECT_EQ(id_text(type), "NEXT");
  }
}

INSTANTIATE_TEST_SUITE_P(Alignments, ChunkPadding,
                         ::testing::Values(padding_case{"FORM", 5, 6, 0}, padding_case{"FOR4", 5, 8, 0},
                                           padding_case{"FOR8", 5, 8, 4}, padding_case{"FOR8", 9, 16, 4}));

TEST(ChunkLayout, ChunkOfUnknownSizeOnPipeEndsWithMarker) {
  scratch_dir d;
  fl_stream *s = fl_open(("pipe:cat > " + (d / "u.iff")).c_str(), "w");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(fl_begin_group(s, FL_ID("FOR4"), FL_ID("TEST")), 0);
  // A size of -1 means that the length is not known yet, so the end of the chunk has to be
  // recorded when it is ended.
  ASSERT_EQ(fl_begin_chunk(s, FL_ID("DATA"), -1), 0);
  ASSERT_EQ(fl_write_data(s, "12345", 5), 5);
  ASSERT_EQ(fl_end_chunk(s), 0);
  ASSERT_EQ(fl_put_chunk(s, FL_ID("NEXT"), 4, "abcd"), 0);
  ASSERT_EQ(fl_close(s), 0);  // closing ends the group
  // The 5 bytes are first padded to 8 and only then followed by the EOVC marker, so the marker
  // lies on the FOR4 alignment.
  std::vector<uint8_t> want = bytes_of()
                                  .hdr("FOR4", 0x80000002)
                                  .id("TEST")
                                  .hdr("DATA", 0x80000002)
                                  .text("12345")
                                  .zeros(3)
                                  .hdr("EOVC", 0x80000000)
                                  .hdr("NEXT", 4)
                                  .text("abcd")
                                  .hdr("GEND", 0);
  EXPECT_EQ(hex(read_file(d / "u.iff")), hex(want));

  // Skipping the chunk finds the marker, on a pipe and on a file, whether or not some data was read first.
  for (std::string name : {"pipe:cat " + (d / "u.iff"), d / "u.iff"}) {
    // Covers nothing read, a stop in the middle of the data, and all the data read with only
    // padding and marker left. The stream is reopened each time because a pipe cannot be rewound.
    for (int64_t first : {0, 2, 5}) {
      SCOPED_TRACE(name + " after " + std::to_string(first));
      s = fl_open(name.c_str(), "r");
      ASSERT_NE(s, nullptr);
      uint32_t id, type;
      int32_t size;
      ASSERT_EQ(fl_enter_group(s, &id, &type), 0);
      ASSERT_EQ(fl_next(s, &id, &size), 0);
      // The 0x80000002 in the header is reported as this constant, which tells the caller that no
      // length is available.
      EXPECT_EQ(size, FL_SIZE_SEQUENTIAL);
      char buf[8];
      EXPECT_EQ(fl_read_data(s, buf, first), first);
      EXPECT_EQ(fl_skip(s), 0);
      ASSERT_EQ(fl_next(s, &id, &size), 0);
      EXPECT_EQ(id_text(id), "NEXT");
      // Parsing can take over in the middle of a group: it starts with the NEXT header still held
      // and runs to the end of the input.
      EXPECT_EQ(fl_parse(s), 0);
      fl_close(s);
    }
  }
}

TEST(ChunkLayout, ChunkOfUnknownSizeOnFileIsPatched) {
  scratch_dir d;
  fl_stream *s = fl_open((d / "u.iff").c_str(), "w");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(fl_begin_group(s, FL_ID("FORM"), FL_ID("TEST")), 0);
  ASSERT_EQ(fl_begin_chunk(s, FL_ID("DATA"), -1), 0);
  ASSERT_EQ(fl_write_data(s, "12345", 5), 5);
  ASSERT_EQ(fl_close(s), 0);  // closing ends the chunk and the group
  // FORM aligns to 2, so 5 bytes get one zero. DATA is patched to 5 and the group to 4 + 8 + 5 + 1
  // = 18, with no marker or terminator left in the file.
  EXPECT_EQ(hex(read_file(d / "u.iff")),
            hex(bytes_of().hdr("FORM", 4 + 14).id("TEST").hdr("DATA", 5).text("12345").zeros(1)));
}

TEST(ChunkLayout, NestedGroupsLeftOpenAreFinishedAtClose) {
  scratch_dir d;
  for (bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "pipe" : "file");
    std::string path = d / (pipe ? "p.iff" : "f.iff");
    // The joined pipe name is a temporary that lives until the end of the full expression, so its
    // c_str() stays valid throughout the call.
    fl_stream *s = fl_open(pipe ? ("pipe:cat > " + path).c_str() : path.c_str(), "w");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(fl_begin_group(s, FL_ID("LIS4"), FL_ID("OUTR")), 0);
    ASSERT_EQ(fl_begin_group(s, FL_ID("PRO4"), FL_ID("INNR")), 0);
    ASSERT_EQ(fl_put_chunk(s, FL_ID("ABCD"), 1, "x"), 0);
    ASSERT_EQ(fl_close(s), 0);
    std::vector<uint8_t> inner = bytes_of().id("INNR").hdr("ABCD", 1).text("x").zeros(3);
    // The inner part is 16 bytes, so on a file the outer size is 4 + 8 + 16 = 28. On a pipe
    // neither size is known, and each group gets its own GEND, the inner one first.
    std::vector<uint8_t> want =
        pipe ? bytes_of()
                   .hdr("LIS4", 0x80000002)
                   .id("OUTR")
                   .hdr("PRO4", 0x80000002)
                   .add(inner)
                   .hdr("GEND", 0)
                   .hdr("GEND", 0)
             : bytes_of().hdr("LIS4", 4 + 8 + 16).id("OUTR").hdr("PRO4", 16).add(inner);
    EXPECT_EQ(hex(read_file(path)), hex(want));

    // Leaving the outer group at once passes over the inner one, terminators included.
    s = fl_open(pipe ? ("pipe:cat " + path).c_str() : path.c_str(), "r");
    ASSERT_NE(s, nullptr);
    uint32_t id, type;
    int32_t size;
    ASSERT_EQ(fl_enter_group(s, &id, &type), 0);
    EXPECT_EQ(fl_leave_group(s), 0);
    // The position must be at the very end of the input: 36 bytes for the file, 52 for the pipe
    // with its two terminators.
    EXPECT_EQ(fl_tell(s), int64_t(want.size()));
    EXPECT_EQ(fl_next(s, &id, &size), FL_END);
    fl_close(s);
  }
}

// Identifiers that the container refuses where they stand, when writing and when reading.
TEST(ChunkIdentifiers, MisplacedFamiliesAreRefused) {
  struct placement {
    const char *outer;  // null: at the root
    const char *id;
    int error;
  };
  // The same identifier can be right or wrong depending on where it stands: PROP is refused in a
  // FORM and at the root but accepted in a LIST, and FORX is refused at the root but accepted in a
  // FOR4.
  const placement cases[] = {
      {"FORM", "PROP", FL_UNEXPECTED_BLOCK},
      {"FOR4", "PRO4", FL_UNEXPECTED_BLOCK},
      {nullptr, "FOR5", FL_RESERVED_ID},
      {"FOR4", "CAT9", FL_RESERVED_ID},
      {nullptr, "FORX", FL_BAD_ROOT},
      {nullptr, "PROP", FL_BAD_ROOT},
      {nullptr, "ABCD", FL_BAD_ROOT},
      {nullptr, "GEND", FL_BAD_ROOT},
      {"LIST", "PROP", 0},
      {"FOR4", "FORX", 0},
      {"FOR4", "INCL", 0},
  };
  for (const placement &p : cases) {
    SCOPED_TRACE(std::string(p.outer ? p.outer : "root") + "/" + p.id);
    uint32_t id = id_of(p.id);
    mem_out out;
    if (p.outer) {
      ASSERT_EQ(fl_begin_group(out.s, id_of(p.outer), 1), 0);
    }
    int64_t before = fl_tell(out.s);
    EXPECT_EQ(fl_put_chunk(out.s, id, 0, nullptr), p.error);
    if (p.error) {
      EXPECT_EQ(fl_tell(out.s), before);  // nothing written
    }

    // The four bytes "TYPE" serve as the type when the identifier is a group's and as plain data
    // otherwise, so one layout fits every case. The outer size is 4 for its type, 8 for the header
    // and 4 for these bytes.
    bytes_of file;
    if (p.outer)
      file.hdr(p.outer, 4 + 8 + 4).id("TEST").hdr(p.id, 4).id("TYPE");
    else
      file.hdr(p.id, 4).id("TYPE");
    mem_in in(file);
    EXPECT_EQ(fl_parse(in.s), p.error);
    if (p.error) {
      EXPECT_EQ(fl_get_error(), p.error);
    }
  }
}

TEST(ChunkWrite, BoundsAndStateErrors) {
  mem_out out;
  fl_stream *s = out.s;
  EXPECT_EQ(fl_begin_group(s, FL_ID("FOR4"), 0x80000000u), FL_BAD_ID);
  EXPECT_EQ(fl_begin_group(s, FL_ID("ABCD"), 1), FL_BAD_ROOT);
  ASSERT_EQ(fl_begin_group(s, FL_ID("FOR4"), FL_ID("TEST")), 0);
  EXPECT_EQ(fl_begin_group(s, FL_ID("ABCD"), 1), FL_BAD_ID);
  // A negative size is refused here because the data is handed over whole; fl_begin_chunk takes -1
  // for an unknown length.
  EXPECT_EQ(fl_put_chunk(s, FL_ID("ABCD"), -1, "x"), FL_BAD_SIZE);

  // A known size bounds the data; finishing it short is an error.
  ASSERT_EQ(fl_begin_chunk(s, FL_ID("ABCD"), 3), 0);
  // A write that does not fit is refused whole, not cut short. All 3 bytes are therefore still
  // free for the writes below.
  EXPECT_EQ(fl_write_data(s, "1234", 4), 0);
  EXPECT_EQ(fl_get_error(), FL_PAST_BLOCK);
  EXPECT_EQ(fl_write_data(s, "12", 2), 2);
  // The refused end leaves the chunk open, so the missing byte can still be written and the chunk
  // ended properly.
  EXPECT_EQ(fl_end_chunk(s), FL_BAD_SIZE);
  EXPECT_EQ(fl_write_data(s, "3", 1), 1);
  EXPECT_EQ(fl_end_chunk(s), 0);

  // The scratch-block path: one chunk at a time, sent no larger than asked, smaller sizes rewritten.
  void *area = fl_new_chunk(s, FL_ID("SCRA"), 10);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(fl_new_chunk(s, FL_ID("SCRB"), 10), nullptr);
  EXPECT_EQ(fl_get_error(), FL_NESTED_WRITE);
  // A refused length keeps the block pending, and the same area can then be filled and sent with a
  // valid one.
  EXPECT_EQ(fl_send_chunk(s, 11), FL_BAD_SIZE);
  memcpy(area, "xyz", 3);
  EXPECT_EQ(fl_send_chunk(s, 3), 0);
  EXPECT_EQ(fl_new_chunk(s, FL_ID("SCRB"), -1), nullptr);
  EXPECT_EQ(fl_get_error(), FL_BAD_SIZE);
  ASSERT_EQ(fl_end_group(s), 0);
  EXPECT_EQ(fl_end_group(s), FL_NO_GROUP);

  // The refused calls leave no bytes behind: the group holds two members of 8 + 3 + 1 = 12 bytes
  // each.
  EXPECT_EQ(hex(out.bytes()), hex(bytes_of()
                                      .hdr("FOR4", 4 + 12 + 12)
                                      .id("TEST")
                                      .hdr("ABCD", 3)
                                      .text("123")
                                      .zeros(1)
                                      .hdr("SCRA", 3)
                                      .text("xyz")
                                      .zeros(1)));
}

TEST(ChunkWrite, ChunkPaddingNeverRunsPastAMemoryBuffer) {
  for (bool scratch : {false, true}) {
    // Group header and type take 12 bytes, the chunk header 8 and the data 5, together 25. Padding
    // the data to 8 would need 28.
    std::vector<uint8_t> buf(12 + 8 + 5);  // room for the data, not for its padding
    fl_stream *s = fl_open(fl_mem_name(buf.data(), int64_t(buf.size())).c_str(), "w");
    ASSERT_EQ(fl_begin_group(s, FL_ID("FOR4"), FL_ID("TEST")), 0);
    if (scratch) {
      ASSERT_NE(fl_new_chunk(s, FL_ID("DATA"), 5), nullptr);
      EXPECT_EQ(fl_send_chunk(s, 0), FL_PAST_BLOCK);
    } else {
      EXPECT_EQ(fl_put_chunk(s, FL_ID("DATA"), 5, "12345"), FL_PAST_BLOCK);
    }
    // The group is unfinished and the buffer has no room left, so the stream is dropped here;
    // fl_close would try to end the open group.
    fl_abandon(s);
  }
}

TEST(ChunkRead, NextReturnsTheHeldHeaderUntilItIsConsumed) {
  mem_in in(bytes_of()
                .hdr("FOR4", 4 + 12 + 12 + 12)
                .id("TEST")
                .hdr("AAAA", 4)
                .text("1234")
                .hdr("BBBB", 4)
                .text("5678")
                .hdr("FOR4", 4)
                .id("SUBG"));
  fl_stream *s = in.s;
  uint32_t id, type;
  int32_t size;
  ASSERT_EQ(fl_enter_group(s, &id, &type), 0);
  ASSERT_EQ(fl_next(s, &id, &size), 0);
  // Nothing was read in between, so this call returns AAAA again instead of moving on to BBBB.
  ASSERT_EQ(fl_next(s, &id, &size), 0);
  EXPECT_EQ(id_text(id), "AAAA");
  // A partly read chunk is passed over by the next call.
  char buf[8] = {};
  EXPECT_EQ(fl_read_data(s, buf, 2), 2);
  ASSERT_EQ(fl_next(s, &id, &size), 0);
  EXPECT_EQ(id_text(id), "BBBB");
  // Bounded reads: beyond the chunk only the rest arrives, and bytes go back only as far as were read.
  EXPECT_EQ(fl_read_data(s, buf, 8), 4);
  EXPECT_EQ(fl_get_error(), FL_PAST_BLOCK);
  EXPECT_EQ(fl_unread_data(s, buf, 5), 0);
  EXPECT_EQ(fl_get_error(), FL_PAST_BLOCK);
  // The bytes handed back are "XY", yet the next read gives the chunk's own "78": on this stream,
  // unreading moves the position back and does not store what it is given.
  EXPECT_EQ(fl_unread_data(s, "XY", 2), 2);
  EXPECT_EQ(fl_read_data(s, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "78");
  // A group header is held too, and is no plain chunk for fl_get_chunk.
  ASSERT_EQ(fl_next(s, &id, &size), FL_GROUP_READ);
  ASSERT_EQ(fl_next(s, &id, &size), FL_GROUP_READ);
  // The failed call does not consume the group header, which is why fl_skip below can still pass
  // over the whole group.
  EXPECT_EQ(fl_get_chunk(s, &id, &size), nullptr);
  EXPECT_EQ(fl_get_error(), FL_GROUP_READ);
  EXPECT_EQ(fl_skip(s), 0);  // a group passed over whole
  EXPECT_EQ(fl_next(s, &id, &size), FL_END);
  EXPECT_EQ(fl_enter_group(s, &id, &type), FL_END);
  ASSERT_EQ(fl_leave_group(s), 0);
  EXPECT_EQ(fl_get_chunk(s, &id, &size), nullptr);
  EXPECT_EQ(fl_get_error(), FL_NO_GROUP);
  EXPECT_EQ(fl_leave_group(s), FL_NO_GROUP);
}

TEST(ChunkRead, ShortReadsNameWhatWasMissing) {
  scratch_dir d;
  // ABCD announces 10 bytes but the input stops after 4, and the group's size of 22 agrees with
  // the announced length.
  std::vector<uint8_t> file = bytes_of().hdr("FOR4", 4 + 8 + 10).id("TEST").hdr("ABCD", 10).text("1234");
  write_file(d / "short.iff", file);
  struct source {
    std::string name;
    // Error expected from the read that hits the early end; it depends on whether the source is a
    // file or a pipe.
    int partial;
  };
  for (const source &src :
       {source{d / "short.iff", FL_PARTIAL_IO}, source{"pipe:cat " + (d / "short.iff"), FL_BROKEN_PIPE}}) {
    SCOPED_TRACE(src.name);
    fl_stream *s = fl_open(src.name.c_str(), "r");
    ASSERT_NE(s, nullptr);
    uint32_t id, type;
    int32_t size;
    ASSERT_EQ(fl_enter_group(s, &id, &type), 0);
    ASSERT_EQ(fl_next(s, &id, &size), 0);
    char buf[16];
    EXPECT_EQ(fl_read_data(s, buf, 6), 4);
    EXPECT_EQ(fl_get_error(), src.partial);
    // Once nothing at all is left, the error changes to FL_INCOMPLETE for both sources.
    EXPECT_EQ(fl_read_data(s, buf, 2), 0);
    EXPECT_EQ(fl_get_error(), FL_INCOMPLETE);
    fl_close(s);
  }
  mem_in in(file);
  uint32_t id, type;
  int32_t size;
  ASSERT_EQ(fl_enter_group(in.s, &id, &type), 0);
  EXPECT_EQ(fl_get_chunk(in.s, &id, &size), nullptr);
  EXPECT_NE(fl_get_error(), 0);
}

// FRAM, GRUP and SHAP chunks run up to the next one of their kind (at an even offset), whatever their size
// says.
TEST(ChunkRead, ScannedChunksEndAtTheNextOfTheirKind) {
  // FRAM claims 1 byte but runs for 6, up to SHAP at offset 26. The GRUP inside it starts at the
  // odd offset 21 and so counts as data. SHAP claims 0 and runs to the end of the group.
  mem_in in(bytes_of()
                .hdr("FORM", 4 + 8 + 6 + 8 + 2)
                .id("TEST")
                .hdr("FRAM", 1)
                .text("aGRUPb")
                .hdr("SHAP", 0)
                .text("gh"));
  uint32_t id, type;
  int32_t size;
  ASSERT_EQ(fl_enter_group(in.s, &id, &type), 0);
  for (std::string want : {"FRAM aGRUPb", "SHAP gh"}) {
    ASSERT_EQ(fl_next(in.s, &id, &size), 0);
    char buf[16] = {};
    // `size` is the scanned length, 6 and then 2, not the number stored in the header. The zeroed
    // buffer ends the text for the comparison below.
    EXPECT_EQ(fl_read_data(in.s, buf, size), size);
    EXPECT_EQ(id_text(id) + " " + buf, want);
  }
  EXPECT_EQ(fl_next(in.s, &id, &size), FL_END);
}

// Shared by the three handlers below; a test must clear it before parsing, or it would also see
// earlier lines.
std::string parse_log;

int log_form(fl_stream *, uint32_t id, int32_t type) {
  parse_log += "form " + id_text(id) + " " + id_text(uint32_t(type)) + "\n";
  // Two special types make the handler end the parse, one with FL_BREAK and one with an error
  // code. For other types 0 lets it go on into the group.
  return type == int32_t(FL_ID("STOP")) ? FL_BREAK : type == int32_t(FL_ID("FAIL")) ? FL_NOT_IMAGE : 0;
}
int log_list(fl_stream *, uint32_t id, int32_t type) {
  parse_log += "list " + id_text(id) + " " + id_text(uint32_t(type)) + "\n";
  return 0;
}
int log_chunk(fl_stream *, uint32_t id, int32_t size) {
  parse_log += "chunk " + id_text(id) + " " + std::to_string(size) + "\n";
  return 0;
}

TEST(ChunkParse, HandlersSeeEveryGroupAndChunkInOrder) {
  mem_in in(bytes_of()
                .hdr("LIS4", 0)
                .id("LST1")
                .hdr("PRO4", 16)
                .id("PRP1")
                .hdr("ABCD", 2)
                .text("xy")
                .zeros(2)
                .hdr("FOR4", 16)
                .id("FRM1")
                .hdr("EFGH", 1)
                .text("z")
                .zeros(3)
                .hdr("GEND", 0)
                .hdr("CAT4", 4)
                .id("LAST"));
  fl_set_handlers(in.s, log_form, log_list, log_chunk);
  parse_log.clear();
  EXPECT_EQ(fl_parse(in.s), 0);
  // The input holds a single GEND, the one that ends LIS4, yet the chunk handler is called with
  // GEND at the end of all four groups. Handlers can thus follow nesting without looking at sizes.
  EXPECT_EQ(parse_log,
            "list LIS4 LST1\nform PRO4 PRP1\nchunk ABCD 2\nchunk GEND 0\nform FOR4 FRM1\nchunk EFGH 1\n"
            "chunk GEND 0\nchunk GEND 0\nlist CAT4 LAST\nchunk GEND 0\n");
}

TEST(ChunkParse, HandlerStopsTheParseInsideItsGroup) {
  for (const char *type : {"STOP", "FAIL"}) {
    SCOPED_TRACE(type);
    mem_in in(bytes_of().hdr("FOR4", 4).id("SKIP").hdr("FOR4", 4 + 12).id(type).hdr("HEAD", 4).text("1234"));
    fl_set_handlers(in.s, log_form, nullptr, nullptr);
    // Cleared first, so that the check after the parse shows that FL_BREAK sets no error while
    // FL_NOT_IMAGE does.
    fl_set_error(0);
    int want = type == std::string("STOP") ? FL_BREAK : FL_NOT_IMAGE;
    EXPECT_EQ(fl_parse(in.s), want);
    EXPECT_EQ(fl_get_error(), want == FL_BREAK ? 0 : want);
    // The stream stays in the group that stopped the parse, at its first member.
    uint32_t id;
    int32_t size;
    ASSERT_EQ(fl_next(in.s, &id, &size), 0);
    EXPECT_EQ(id_text(id), "HEAD");
  }
}

// Parsing hostile or damaged containers ends with the container's error codes, never a crash or a hang.
struct bad_input {
  const char *name;
  std::vector<uint8_t> bytes;
  // Expected return value of fl_parse; 0 means that the input is accepted even though it may be
  // cut short.
  int result;
};

// Each level is a 12-byte FOR4 header and type with size 0 and no terminator, so every group is
// still open when the input ends.
std::vector<uint8_t> nested(int depth) {
  bytes_of b;
  for (int i = 0; i < depth; i++) b.hdr("FOR4", 0).id("NEST");
  return b;
}

// Many cases turn on a few bytes: a FOR4 of size 16 has 4 left for data after its type and one
// member header, so a member of 5 is too large. The scraps case leaves 4 bytes, too few for an
// 8-byte header.
const bad_input bad_inputs[] = {
    {"negative size in a group", bytes_of().hdr("FOR4", 16).id("TEST").hdr("ABCD", 0x90000000).zeros(4),
     FL_BAD_SIZE},
    {"negative size at the root", bytes_of().hdr("FOR4", 0x90000000).id("TEST"), FL_BAD_ROOT},
    {"member larger than its group", bytes_of().hdr("FOR4", 16).id("TEST").hdr("ABCD", 5).zeros(4),
     FL_BAD_SIZE},
    {"huge member", bytes_of().hdr("FOR4", 16).id("TEST").hdr("ABCD", 0x7FFFFFFF).zeros(4), FL_BAD_SIZE},
    {"scraps at the end of a group", bytes_of().hdr("FOR4", 4 + 12 + 4).id("TEST").hdr("ABCD", 4).zeros(8),
     FL_BAD_BLOCK},
    {"terminator before the end of a sized group",
     bytes_of().hdr("FOR4", 4 + 8 + 12).id("TEST").hdr("GEND", 0).hdr("ABCD", 4).zeros(4), FL_BAD_BLOCK_END},
    {"PATH chunk", bytes_of().hdr("FOR4", 4 + 8).id("TEST").hdr("PATH", 0), FL_NOT_IMPLEMENTED},
    {"end marker that never comes",
     bytes_of().hdr("FOR4", 0).id("TEST").hdr("DATA", 0x80000002).text("12345678EOVC").zeros(4),
     FL_NO_END_MARKER},
    {"unpatched size on a seekable stream",
     bytes_of().hdr("FOR4", 0).id("TEST").hdr("DATA", 0x80000001).zeros(8), FL_IN_USE},
    {"group type cut short inside a group", bytes_of().hdr("FOR4", 4 + 10).id("TEST").hdr("FOR4", 2).zeros(2),
     FL_PAST_BLOCK},
    {"nesting beyond the limit", nested(5000), FL_CORRUPT},
    // These end cleanly.
    {"file ends before the root group's type", bytes_of().hdr("FOR4", 100), 0},
    {"file ends inside the root group's type", bytes_of().hdr("FOR4", 100).text("TE"), FL_PARTIAL_IO},
    {"group that claims far more than the file holds",
     bytes_of().hdr("FOR4", 0x7FFFFFF0).id("TEST").hdr("ABCD", 1).zeros(4), 0},
    {"terminator missing at the end of the file",
     bytes_of().hdr("FOR4", 0).id("TEST").hdr("ABCD", 1).zeros(4), 0},
    {"group of unknown size inside a sized one",
     bytes_of()
         .hdr("FOR4", 4 + 12 + 8 + 12)
         .id("OUTR")
         .hdr("FOR4", 0)
         .id("INNR")
         .hdr("ABCD", 0)
         .hdr("FOR4", 4)
         .id("NEXT"),
     0},
    {"deep but allowed nesting", nested(1000), 0},
};

class ChunkBadInput : public ::testing::TestWithParam<bad_input> {};

int enter_all(fl_stream *s, uint32_t, int32_t) {
  return 0;
}

// Leaves longer chunks partly read, so the parser must pass over the rest itself. On chunks under
// 3 bytes the read sets an error, which is cleared so that the test sees only the parser's own.
int read_some(fl_stream *s, uint32_t id, int32_t size) {
  char buf[4];
  fl_read_data(s, buf, 3);
  fl_set_error(0);
  return 0;
}

TEST_P(ChunkBadInput, ParseEndsWithTheErrorCode) {
  const bad_input &c = GetParam();
  mem_in in(c.bytes);
  ASSERT_NE(in.s, nullptr);
  fl_set_handlers(in.s, enter_all, enter_all, read_some);
  EXPECT_EQ(fl_parse(in.s), c.result);
  if (c.result) {
    EXPECT_EQ(fl_get_error(), c.result);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChunkBadInput, ::testing::ValuesIn(bad_inputs), [](const auto &info) {
  std::string n;
  // GoogleTest allows only letters, digits and underscores in these names, so "PATH chunk" becomes
  // "PATH_chunk"; names must still differ afterwards. The cast matters because isalnum is
  // undefined for negative char values.
  for (const char *p = info.param.name; *p; p++) n += isalnum(uint8_t(*p)) ? *p : '_';
  return n;
});

}  // namespace
