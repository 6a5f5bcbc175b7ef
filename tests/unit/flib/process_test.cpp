// Child processes: shell rules, argument vectors, pipe streams in both directions, waiting at close.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

#include "flib/error.h"
#include "flib/process.h"
#include "flib/stream.h"
#include "test_files.h"

namespace {

std::string read_all(fl_stream *s) {
  std::string out;
  char buf[256];
  int64_t n;
  while ((n = fl_read(s, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  return out;
}

TEST(Spawn, ShellOnlyForRedirectionsPipesAndMoreOrDir) {
  scratch_dir d;
  // '>' makes the command go through the shell: the redirection happens.
  pid_t pid = fl_spawn(("echo shell > " + (d / "o")).c_str(), 0, 1);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(fl_wait_child(pid), 0);
  auto bytes = read_file(d / "o");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "shell\n");
  // Without such characters the words are the program and its arguments: '$HOME' stays as written.
  fl_stream *s = fl_popen("echo $HOME", "r", nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_all(s), "$HOME\n");
  fl_close(s);
  // "MoRe" in any case goes through the shell (which finds more there, or reports it).
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid = fl_spawn("MoRe_not_a_program_here 2>/dev/null; echo via-shell", 0, fds[1]);
  close(fds[1]);
  ASSERT_GT(pid, 0);
  char buf[64];
  ssize_t n = read(fds[0], buf, sizeof buf);
  close(fds[0]);
  fl_wait_child(pid);
  EXPECT_EQ(std::string(buf, size_t(n > 0 ? n : 0)), "via-shell\n");
}

TEST(Spawn, MissingProgramFails) {
  EXPECT_EQ(fl_spawn("/no/such/program", 0, 1), -1);
  EXPECT_EQ(fl_get_error(), FL_SYSTEM);
  EXPECT_EQ(fl_popen_argv({"/no/such/program"}, "r", nullptr), nullptr);
}

TEST(Spawn, ArgumentVectorKeepsNamesWhole) {
  scratch_dir d;
  std::string odd = d / "a b; echo injected";
  write_file(odd, std::string("safe"));
  fl_stream *s = fl_popen_argv({"cat", odd}, "r", nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_all(s), "safe");
  fl_close(s);
}

TEST(PipeStream, SortReadsTheProcessInput) {
  // The child's standard input is ours: give it a file as standard input through a child shell.
  scratch_dir d;
  write_file(d / "in", std::string("b\na\n"));
  fl_stream *s = fl_open(("|sort < " + (d / "in")).c_str(), "r");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->name.rfind("pipe:", 0), 0u);
  EXPECT_EQ(read_all(s), "a\nb\n");
  EXPECT_EQ(fl_close(s), 0);
}

TEST(PipeStream, CloseWaitsForTheChild) {
  scratch_dir d;
  std::string out = d / "late";
  fl_stream *s = fl_open(("pipe:sleep 0.2; cat > " + out).c_str(), "w");
  ASSERT_NE(s, nullptr);
  fl_write(s, "done", 4);
  EXPECT_EQ(fl_close(s), 0);
  auto bytes = read_file(out);  // the child has ended, so the file is complete
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "done");
}

TEST(Filter, MemoryDestinationIsFilledByADrainThread) {
  std::vector<uint8_t> buf(64, 0);
  fl_stream *s = fl_open(fl_mem_name(buf.data(), 64).c_str(), "w");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(fl_filter("tr a-z A-Z", "w", s), s);
  fl_write(s, "shout", 5);
  EXPECT_EQ(fl_close(s), 0);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + 5), "SHOUT");
}

TEST(Filter, MemorySourceIsCopiedByAFeederThread) {
  std::string text = "quiet words";
  fl_stream *s = fl_open(fl_mem_name(text.data(), int64_t(text.size())).c_str(), "r");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(fl_filter("tr a-z A-Z", "r", s), s);
  EXPECT_EQ(read_all(s), "QUIET WORDS");
  fl_close(s);
}

TEST(Filter, SeekableSourceIsHandedOverFromItsPosition) {
  scratch_dir d;
  write_file(d / "f", std::string("skip-keep"));
  fl_stream *s = fl_open((d / "f").c_str(), "r");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(fl_seek(s, 5, 0), 0);
  ASSERT_EQ(fl_filter("cat", "r", s), s);
  EXPECT_EQ(read_all(s), "keep");
  fl_close(s);
}

}  // namespace
