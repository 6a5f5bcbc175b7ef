// Named streams: every name form, transfer rules of memory, sequential and seekable streams, closing.
#include "flib/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "flib/error.h"
#include "flib/path.h"
#include "test_files.h"

namespace {

// Drives the stream library through its public calls: each test builds a name, opens it with
// fl_open, moves bytes and compares the outcome with what lies on disk or in memory. The kind of
// name decides what backs the stream, and so whether it can seek, whether its bytes pass through a
// child process and when the output becomes visible. Failures show as a null, short or nonzero
// result, with the code in fl_get_error and, for FL_SYSTEM, the reason in errno. Output is
// compared after fl_close, since buffers, children and temporaries may hold bytes until then. Some
// tests change the working directory, the environment, the search list or the stage, which the
// whole process shares, and put them back at their end.
TEST(StreamOpen, BadModesAndNames) {
  EXPECT_EQ(fl_open(nullptr, "r"), nullptr);
  EXPECT_EQ(fl_get_error(), FL_BAD_MODE);
  EXPECT_EQ(fl_open("x", "a"), nullptr);
  EXPECT_EQ(fl_get_error(), FL_BAD_MODE);
  EXPECT_EQ(fl_open("x", nullptr), nullptr);
  EXPECT_EQ(fl_check_outside_name("mem:1234,5"), FL_BAD_NAME);
  EXPECT_EQ(fl_check_outside_name("in.iff"), 0);
}

TEST(StreamOpen, MissingAndEmptyFilesFailWithSystemError) {
  scratch_dir d;
  EXPECT_EQ(fl_open((d / "absent").c_str(), "r"), nullptr);
  EXPECT_EQ(fl_get_error(), FL_SYSTEM);
  // FL_SYSTEM only says that errno has the reason, so errno must still hold it once fl_open has
  // returned.
  EXPECT_EQ(errno, ENOENT);
  // A file of zero bytes is refused at open, so a reader learns of it there and not from a first
  // read that returns 0.
  write_file(d / "empty", std::string());
  EXPECT_EQ(fl_open((d / "empty").c_str(), "r"), nullptr);
  EXPECT_EQ(fl_get_error(), FL_SYSTEM);
  EXPECT_EQ(fl_open(d.path.c_str(), "r"), nullptr);  // a directory
}

TEST(StreamFile, WriteReadSeekTell) {
  scratch_dir d;
  std::string name = d / "f.bin";
  fl_stream *w = fl_open(name.c_str(), "w");
  ASSERT_NE(w, nullptr);
  std::vector<uint8_t> data(100);
  for (int i = 0; i < 100; ++i) data[i] = uint8_t(i);
  EXPECT_EQ(fl_write(w, data.data(), 100), 100);
  EXPECT_EQ(fl_tell(w), 100);
  EXPECT_EQ(fl_close(w), 0);

  fl_stream *r = fl_open(name.c_str(), "r");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->limit, 100);
  EXPECT_FALSE(r->flags() & FL_F_SEQUENTIAL);
  // With origin 2 the offset counts backwards from the end: 100 - 10 = 90. lseek would add the
  // offset and land on 110.
  ASSERT_EQ(fl_seek(r, 10, 2), 0);
  EXPECT_EQ(fl_tell(r), 90);
  uint8_t b[4];
  EXPECT_EQ(fl_read(r, b, 4), 4);
  EXPECT_EQ(b[0], 90);
  ASSERT_EQ(fl_seek(r, 5, 0), 0);  // backwards
  EXPECT_EQ(fl_read(r, b, 1), 1);
  EXPECT_EQ(b[0], 5);
  // The position is 6 after the one-byte read, so the target is 206 in a file of 100 bytes.
  EXPECT_EQ(fl_seek(r, 200, 1), FL_SYSTEM);  // short forward seeks read, and the file ends first
  // Landing past the end is no error in itself; the read that follows just returns 0.
  ASSERT_EQ(fl_seek(r, 400, 0), 0);          // far forward on a file is a real seek
  EXPECT_EQ(fl_read(r, b, 1), 0);
  ASSERT_EQ(fl_seek(r, 50, 0), 0);
  // The byte given back is 0x2f (47), but the next read returns 49, the file's own byte at that
  // offset. Here fl_unread only moves the position from 50 to 49 and the caller's bytes are not
  // kept.
  EXPECT_EQ(fl_unread(r, "\x2f", 1), 1);  // giving back on a seekable stream seeks back
  EXPECT_EQ(fl_read(r, b, 1), 1);
  EXPECT_EQ(b[0], 49);
  EXPECT_EQ(fl_close(r), 0);
}

TEST(StreamFile, ReadWriteSwitchesKeepThePosition) {
  scratch_dir d;
  std::string name = d / "rw.bin";
  fl_stream *s = fl_open(name.c_str(), "w+");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(fl_write(s, "abcdef", 6), 6);
  ASSERT_EQ(fl_seek(s, 2, 0), 0);
  char c[2];
  EXPECT_EQ(fl_read(s, c, 2), 2);
  EXPECT_EQ(std::string(c, 2), "cd");
  // No seek separates the read from this write. The read ended at offset 4, so XY must replace
  // "ef" there, even if the stream had already buffered the file up to offset 6.
  EXPECT_EQ(fl_write(s, "XY", 2), 2);
  EXPECT_EQ(fl_close(s), 0);
  auto bytes = read_file(name);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abcdXY");
}

TEST(StreamMemory, ReadWriteViewReserve) {
  std::vector<uint8_t> buf(16, 0);
  std::string name = fl_mem_name(buf.data(), 16);
  fl_stream *w = fl_open(name.c_str(), "w");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->flags() & FL_F_MEMORY);
  uint8_t *area = static_cast<uint8_t *>(fl_reserve(w, 4));
  ASSERT_EQ(area, buf.data());  // a memory stream hands out its own buffer
  memcpy(area, "WXYZ", 4);
  // Committing with 0 keeps all four reserved bytes, as the position of 4 shows.
  EXPECT_EQ(fl_commit(w, 0), 0);
  EXPECT_EQ(fl_tell(w), 4);
  // 4 + 12 fills the 16 bytes exactly, so the single byte after it has no room.
  EXPECT_EQ(fl_write(w, "0123456789ab", 12), 12);
  EXPECT_EQ(fl_write(w, "!", 1), 0);  // never past a buffer named with its size
  EXPECT_EQ(fl_get_error(), FL_PAST_BLOCK);
  fl_close(w);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "WXYZ0123456789ab");

  fl_stream *r = fl_open(name.c_str(), "r");
  ASSERT_NE(r, nullptr);
  uint8_t *v = static_cast<uint8_t *>(fl_view(r, 4));
  EXPECT_EQ(v, buf.data());
  // Only 12 bytes are left after the view of 4. The refused view must not move the position, or
  // the read below would not get all 12.
  EXPECT_EQ(fl_view(r, 13), nullptr);
  EXPECT_EQ(fl_get_error(), FL_BAD_SIZE);
  uint8_t rest[20];
  EXPECT_EQ(fl_read(r, rest, 20), 12);
  fl_close(r);
}

TEST(StreamDescriptor, ReadsFromAnInheritedDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "hello", 5), 5);
  // With the last write end closed, the reader meets end of input after 5 bytes; otherwise a read
  // asking for 8 could wait forever.
  close(fds[1]);
  std::string name = "fd:" + std::to_string(fds[0]);
  fl_stream *s = fl_open(name.c_str(), "r");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->flags() & FL_F_SEQUENTIAL);
  char b[8];
  EXPECT_EQ(fl_read(s, b, 8), 5);
  EXPECT_EQ(std::string(b, 5), "hello");
  fl_close(s);

  ASSERT_EQ(pipe(fds), 0);
  close(fds[1]);
  name = "fd:" + std::to_string(fds[0]);
  // An empty pipe can only be recognised by trying to read it, so the open itself has to look at
  // the input. It reports the same ENOENT as an absent file.
  EXPECT_EQ(fl_open(name.c_str(), "r"), nullptr);  // empty input
  EXPECT_EQ(fl_get_error(), FL_SYSTEM);
  EXPECT_EQ(errno, ENOENT);
}

TEST(StreamPipe, SeekRulesAndPushBack) {
  scratch_dir d;
  auto data = pattern_bytes(1000);
  write_file(d / "src", data);
  std::string name = "|cat " + (d / "src");
  fl_stream *s = fl_open(name.c_str(), "r");
  ASSERT_NE(s, nullptr);
  // The short form with a leading bar is stored in its long form.
  EXPECT_EQ(s->name, "pipe:cat " + (d / "src"));
  EXPECT_TRUE(s->flags() & FL_F_SEQUENTIAL);
  ASSERT_EQ(fl_seek(s, 100, 1), 0);  // read and discarded
  EXPECT_EQ(fl_tell(s), 100);
  // The position is 100, so 50 lies behind it and those bytes are gone. Neither this failure nor
  // the next may consume input: the read below still starts at data[100].
  EXPECT_EQ(fl_seek(s, 50, 0), FL_FIFO);
  EXPECT_EQ(fl_seek(s, 10, 2), FL_UNKNOWN_SIZE);
  uint8_t b[2];
  ASSERT_EQ(fl_read(s, b, 2), 2);
  EXPECT_EQ(b[0], data[100]);
  // Giving back two bytes takes the position from 102 to 100. The three-byte read then crosses the
  // seam: two bytes come from the push-back, the third from the pipe.
  EXPECT_EQ(fl_unread(s, b, 2), 2);
  EXPECT_EQ(fl_tell(s), 100);
  uint8_t again[3];
  ASSERT_EQ(fl_read(s, again, 3), 3);
  EXPECT_EQ(again[0], data[100]);
  EXPECT_EQ(again[1], data[101]);
  EXPECT_EQ(again[2], data[102]);
  // The command supplies 1000 bytes, so skipping forward to 2000 runs out of data.
  EXPECT_EQ(fl_seek(s, 2000, 0), FL_PAST_BLOCK);
  EXPECT_EQ(fl_close(s), 0);
}

TEST(StreamPipe, WritesIntoACommand) {
  scratch_dir d;
  std::string out = d / "out";
  std::string name = "pipe:cat > " + out;
  fl_stream *s = fl_open(name.c_str(), "w");
  ASSERT_NE(s, nullptr);
  // More than the 65536 bytes a Linux pipe holds by default, so the write can finish only while
  // the child is reading.
  auto data = pattern_bytes(70000);
  EXPECT_EQ(fl_write(s, data.data(), int64_t(data.size())), int64_t(data.size()));
  EXPECT_EQ(fl_close(s), 0);  // waits for the child
  EXPECT_EQ(read_file(out), data);
}

TEST(StreamPipe, WritePlusDeliversEverythingAtClose) {
  scratch_dir d;
  std::string out = d / "out";
  std::string name = "pipe:cat > " + out;
  fl_stream *s = fl_open(name.c_str(), "w+");
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->flags() & FL_F_SEQUENTIAL);  // writes go to a seekable temporary copy
  EXPECT_EQ(fl_write(s, "0123456789", 10), 10);
  ASSERT_EQ(fl_seek(s, 2, 0), 0);
  // Overwrites "23" at offset 2. The command must see the corrected bytes once, not the ten
  // original ones followed by a patch.
  EXPECT_EQ(fl_write(s, "ab", 2), 2);
  EXPECT_EQ(fl_close(s), 0);
  auto bytes = read_file(out);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "01ab456789");
}

TEST(StreamPipe, BrokenPipeIsAnErrorNotADeath) {
  fl_stream *s = fl_open("pipe:true", "w");
  ASSERT_NE(s, nullptr);
  std::vector<uint8_t> big(1 << 20, 7);
  int64_t n = 0;
  // The command exits without reading. The pipe may take some bytes before that shows, so up to 8
  // MiB is offered, and a write that returns 0 ends the loop.
  for (int i = 0; i < 8 && n >= 0; ++i) {
    if (fl_write(s, big.data(), int64_t(big.size())) == 0) {
      n = -1;
    }
  }
  int rc = fl_close(s);
  // Depending on timing and buffering, the failure may surface in a write or only at close, so
  // either counts. What must hold is that the process survives SIGPIPE and that the error is still
  // readable after fl_close.
  EXPECT_TRUE(n < 0 || rc != 0);
  EXPECT_EQ(fl_get_error(), FL_SYSTEM);
  EXPECT_EQ(errno, EPIPE);
}

TEST(StreamCompress, WriteThroughCompressReadBackThroughZcat) {
  scratch_dir d;
  std::string name = d / "big.img.Z";
  auto data = pattern_bytes(1 << 20);
  fl_stream *w = fl_open(name.c_str(), "w");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(fl_write(w, data.data(), int64_t(data.size())), int64_t(data.size()));
  EXPECT_EQ(fl_close(w), 0);
  auto packed = read_file(name);
  ASSERT_GE(packed.size(), 2u);
  // 0x1F 0x9D is the signature that compress puts at the start of its output.
  EXPECT_EQ(packed[0], 0x1F);
  EXPECT_EQ(packed[1], 0x9D);
  EXPECT_LT(packed.size(), data.size());

  fl_stream *r = fl_open(name.c_str(), "r");
  ASSERT_NE(r, nullptr);
  // Ten spare bytes let the read ask for more than was written, so surplus output would show up as
  // a larger count.
  std::vector<uint8_t> back(data.size() + 10);
  EXPECT_EQ(fl_read(r, back.data(), int64_t(back.size())), int64_t(data.size()));
  back.resize(data.size());
  EXPECT_EQ(back, data);
  EXPECT_EQ(fl_close(r), 0);
}

TEST(StreamCompress, CompressedDataFromAPipeGoesThroughAFeeder) {
  scratch_dir d;
  auto data = pattern_bytes(300000, 7);
  write_file(d / "plain", data);
  // The packed file is made by the command itself, so this test does not depend on the library's
  // own compressing writer.
  ASSERT_EQ(system(("compress -c " + (d / "plain") + " > " + (d / "plain.Z")).c_str()), 0);
  std::string name = "|cat " + (d / "plain.Z");
  fl_stream *r = fl_open(name.c_str(), "r");
  ASSERT_NE(r, nullptr);
  std::vector<uint8_t> back(data.size() + 1);
  EXPECT_EQ(fl_read(r, back.data(), int64_t(back.size())), int64_t(data.size()));
  back.resize(data.size());
  EXPECT_EQ(back, data);
  EXPECT_EQ(fl_close(r), 0);
}

TEST(StreamCompress, NameRules) {
  scratch_dir d;
  // The .Z counts when the name ends there or when a comma or a dot follows. The file on disk
  // keeps the full name, ",3" included, since read_file finds it under that name.
  for (const char *n : {"a.Z", "a.Z,3", "a.Z.b"}) {
    std::string name = d / n;
    fl_stream *w = fl_open(name.c_str(), "w");
    ASSERT_NE(w, nullptr);
    fl_write(w, "hello hello hello", 17);
    fl_close(w);
    auto bytes = read_file(name);
    ASSERT_GE(bytes.size(), 2u) << n;
    EXPECT_EQ(bytes[0], 0x1F) << n;
  }
  // A letter after .Z makes it an ordinary extension, so the two bytes are stored as they are.
  std::string plain = d / "a.Zip";
  fl_stream *w = fl_open(plain.c_str(), "w");
  fl_write(w, "hi", 2);
  fl_close(w);
  EXPECT_EQ(read_file(plain).size(), 2u);
}

// A prefix before ':' that names no installed driver is part of a file name: the whole name is opened, never
// the part after the colon (a file of that name lies beside it here, with other bytes).
TEST(StreamNames, PrefixWithoutDriverOpensTheWholeName) {
  scratch_dir d;
  std::filesystem::create_directories(d.path / "take_12:30");
  std::filesystem::create_directories(d.path / "30");
  // The colon follows a host-like word, a user and host, part of a directory name, and a known
  // prefix with no number after it. For the third case the text after the colon is 30/x.bin, hence
  // that second decoy.
  const std::string relative_cases[] = {"nohost:x.bin", "user@nohost:x.bin", "take_12:30/x.bin", "fd:x.bin"};
  std::filesystem::path was = std::filesystem::current_path();
  // The relative names, and whatever a wrong split would leave of them, must resolve inside the
  // scratch directory, next to the decoys.
  std::filesystem::current_path(d.path);
  for (const std::string &n : relative_cases) {
    for (const std::string &name : {n, d / n}) {
      write_file(d / "x.bin", std::string("wrong"));
      write_file(d / "30/x.bin", std::string("wrong"));
      fl_stream *w = fl_open(name.c_str(), "w");
      ASSERT_NE(w, nullptr) << name;
      fl_write(w, "whole", 5);
      EXPECT_EQ(fl_close(w), 0);
      EXPECT_EQ(read_file(d / n), std::vector<uint8_t>({'w', 'h', 'o', 'l', 'e'})) << name;
      fl_stream *r = fl_open(name.c_str(), "r");
      ASSERT_NE(r, nullptr) << name;
      // Zero filled, so the five bytes read are followed by a terminator for the string
      // comparison.
      char b[8] = {};
      EXPECT_EQ(fl_read(r, b, 8), 5) << name;
      EXPECT_STREQ(b, "whole");
      fl_close(r);
      EXPECT_EQ(read_file(d / "x.bin").size(), 5u);  // "wrong" untouched
      std::filesystem::remove(d / n);
    }
  }
  // Leave the scratch directory before its destructor deletes it, or the process would be left in
  // a directory that no longer exists.
  std::filesystem::current_path(was);
  // "mmap:" names the plain file after it.
  write_file(d / "y.bin", std::string("abc"));
  std::string name = "mmap:" + (d / "y.bin");
  fl_stream *s = fl_open(name.c_str(), "r");
  ASSERT_NE(s, nullptr);
  fl_close(s);
}

TEST(StreamNames, DriverProgramMovesTheBytes) {
  scratch_dir d;
  // A driver named like the host, found in the "drivers" directories ($FLIB/drivers here).
  std::filesystem::create_directories(d.path / "drivers");
  // The driver gets the direction as its first argument and the path as its second, and moves the
  // data over its standard input or output. The path used below contains a space, so it must
  // arrive as one argument.
  write_file(d / "drivers/vault",
             std::string("#!/bin/sh\nif [ \"$1\" = read ]; then cat \"$2\"; else cat > \"$2\"; fi\n"));
  chmod((d / "drivers/vault").c_str(), 0755);
  setenv("FLIB", d.path.c_str(), 1);
  std::string name = "user@vault:" + (d / "stored file");
  fl_stream *w = fl_open(name.c_str(), "w");
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->flags() & FL_F_DRIVER);
  fl_write(w, "through the driver", 18);
  EXPECT_EQ(fl_close(w), 0);
  auto bytes = read_file(d / "stored file");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "through the driver");
  fl_stream *r = fl_open(name.c_str(), "r");
  ASSERT_NE(r, nullptr);
  char b[32];
  EXPECT_EQ(fl_read(r, b, 32), 18);
  fl_close(r);
  unsetenv("FLIB");
}

TEST(StreamNames, SearchListFindsFilesForReading) {
  scratch_dir d;
  std::filesystem::create_directories(d.path / "img");
  write_file(d / "img/a.img", std::string("A"));
  // Entries are separated by semicolons. The first directory does not exist, so the search has to
  // go on to the second.
  fl_path *list = fl_path_new((d.path.string() + "/nowhere;" + (d / "img")).c_str(), false);
  fl_path *old = fl_path_swap(list);
  fl_stream *s = fl_open("a.img", "r");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->dir, d / "img/");
  fl_close(s);
  // The old list goes back before this one is freed; otherwise the library would go on searching
  // through freed memory.
  fl_path_swap(old);
  fl_path_free(list);
}

TEST(StreamClose, RemoveOnCloseOnlyForFiles) {
  scratch_dir d;
  std::string name = d / "gone";
  fl_stream *w = fl_open(name.c_str(), "w");
  fl_write(w, "x", 1);
  fl_remove_on_close(w, 1);
  fl_close(w);
  EXPECT_FALSE(std::filesystem::exists(name));
  // A descriptor on a file is seekable, but the mark must not delete a file named like the number.
  std::string named = d / "f";
  write_file(named, std::string("keep"));
  int fd = open(named.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string number = std::to_string(fd);
  // Bait: if closing took "fd:N" apart and removed the file called N in the current directory,
  // this one would vanish.
  write_file(d / number, std::string("also kept"));
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(d.path);
  fl_stream *byfd = fl_open(("fd:" + number).c_str(), "r");
  ASSERT_NE(byfd, nullptr);
  fl_remove_on_close(byfd, 1);
  fl_close(byfd);
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(std::filesystem::exists(d / number));
  EXPECT_TRUE(std::filesystem::exists(named));
  std::vector<uint8_t> buf(4);
  fl_stream *m = fl_open(fl_mem_name(buf.data(), 4).c_str(), "w");
  fl_remove_on_close(m, 1);
  // For a memory stream the mark is refused outright, not just ignored at close.
  EXPECT_FALSE(m->flags() & FL_F_REMOVE);
  fl_close(m);
}

std::string text_of(const std::string &name) {
  const std::vector<uint8_t> bytes = read_file(name);
  return std::string(bytes.begin(), bytes.end());
}

// Staged outputs appear under their name only when the stage ends with keep; nothing else is left behind.
TEST(StreamStage, KeptFilesReplaceAndDroppedOnesVanish) {
  scratch_dir d;
  const std::string name = d / "out.bin", fresh = d / "fresh.bin";
  write_file(name, "old");
  chmod(name.c_str(), 0640);
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(d.path)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  };
  // Dropping comes first: that pass must leave "old" in place and no fresh.bin, which the second
  // pass relies on for its own checks and its count of three entries.
  for (bool keep : {false, true}) {
    fl_stage_begin();
    fl_stream *s = fl_open(name.c_str(), "w");
    fl_stream *t = fl_open(fresh.c_str(), "w+");
    ASSERT_TRUE(s && t);
    EXPECT_EQ(fl_write(s, "new", 3), 3);
    EXPECT_EQ(fl_write(t, "tmp", 3), 3);
    EXPECT_EQ(text_of(name), "old");  // written elsewhere meanwhile
    EXPECT_EQ(fl_close(s), 0);
    EXPECT_EQ(fl_close(t), 0);
    EXPECT_EQ(entries().size(), 3u);  // out.bin and both temporaries, which wait for the end of the stage
    EXPECT_EQ(fl_stage_end(keep), 0);
    EXPECT_EQ(text_of(name), keep ? "new" : "old");
    EXPECT_EQ(std::filesystem::exists(fresh), keep);
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"fresh.bin", "out.bin"}));
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  // The replacement takes over the permissions of the file it replaces, not those its temporary
  // was created with.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(StreamStage, RemovedAbandonedAndUnstagedOutputs) {
  scratch_dir d;
  const std::string name = d / "out.bin";
  write_file(name, "old");
  fl_stage_begin();
  fl_stream *s = fl_open(name.c_str(), "w");
  fl_remove_on_close(s, 1);  // removes the temporary file, never the one under the name
  fl_close(s);
  s = fl_open(name.c_str(), "w");
  // fl_abandon ends the stream itself, so no fl_close follows. Even though the stage is then kept,
  // the unfinished output must not replace "old".
  fl_abandon(s);
  EXPECT_EQ(fl_stage_end(true), 0);
  EXPECT_EQ(text_of(name), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path), {}), 1);
  // Without a stage the file is written in place; a device is always written in place.
  s = fl_open(name.c_str(), "w");
  fl_write(s, "new", 3);
  fl_close(s);
  EXPECT_EQ(text_of(name), "new");
  fl_stage_begin();
  s = fl_open("/dev/null", "w");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->staged.empty());
  fl_close(s);
  EXPECT_EQ(fl_stage_end(true), 0);
}

TEST(StreamReopen, RewindsOrRepointsTheSameObject) {
  scratch_dir d;
  write_file(d / "a", std::string("first"));
  write_file(d / "b", std::string("second"));
  fl_stream *s = fl_open((d / "a").c_str(), "r");
  ASSERT_NE(s, nullptr);
  char b[8];
  fl_read(s, b, 3);
  // A null name means the file already open: the position goes from 3 back to 0 and the caller's
  // pointer stays valid.
  EXPECT_EQ(fl_reopen(nullptr, "r", s), s);
  EXPECT_EQ(fl_tell(s), 0);
  EXPECT_EQ(fl_reopen((d / "b").c_str(), "r", s), s);
  EXPECT_EQ(fl_read(s, b, 8), 6);
  EXPECT_EQ(std::string(b, 6), "second");
  // After this failure s must not be used or closed again, which is why the test ends without
  // fl_close.
  EXPECT_EQ(fl_reopen(nullptr, "x", s), nullptr);  // closes the stream
  EXPECT_EQ(fl_get_error(), FL_BAD_MODE);
}

TEST(StreamMisc, IsattyAndTempFiles) {
  scratch_dir d;
  write_file(d / "f", std::string("x"));
  EXPECT_EQ(fl_isatty((d / "f").c_str()), 0);
  EXPECT_EQ(fl_isatty("pipe:ls"), 0);
  int fd = fl_temp_file();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "abc", 3), 3);
  close(fd);
  char name[4096];
  // fl_temp_name creates the file as well as its name, so the caller has to remove it.
  ASSERT_NE(fl_temp_name(name, "tst"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(name));
  unlink(name);
}

TEST(StreamBlocks, OwnedBlocksMoveBetweenLists) {
  fl_blocks a, b;
  void *p = fl_alloc(10, &a);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(fl_block_size(p), 10u);
  EXPECT_EQ(fl_alloc(0, &a), nullptr);
  // Growing may move the block and hands it to the list given here, so p is dead and only q may be
  // used. With a empty again, freeing a cannot release the grown block.
  void *q = fl_grow(p, 100, &b);  // contents kept, now in b
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(a.head, nullptr);
  EXPECT_NE(b.head, nullptr);
  auto *z = static_cast<uint8_t *>(fl_calloc(32, &a));
  for (int i = 0; i < 32; ++i) EXPECT_EQ(z[i], 0);
  fl_free_list(&a);
  fl_free_list(&b);
  EXPECT_EQ(a.head, nullptr);
  EXPECT_EQ(b.head, nullptr);
}

}  // namespace
