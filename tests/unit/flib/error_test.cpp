// Error texts, the two report formats and signal names.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "flib/error.h"

namespace {

// Checks flib's error texts, stderr reports, signal names and signal handlers against literal
// strings. A test sets the current error with fl_set_error or fl_set_system_error, then reads it
// back as a code, a text or captured output. The current error, program name and quiet switch
// outlive a test, so the report tests set the error back to 0 at their end. Handlers that end the
// process run inside EXPECT_EXIT, where a child process takes the exit and the parent goes on.
struct text_case {
  int code;
  const char *text;
};

TEST(ErrorText, TableEntries) {
  const text_case cases[] = {
      {0, "no error"},          {1, "end of group or file"}, {35, "marker not defined"},
      {36, "unknown error code"}, {49, ""},                  {101, "not an image file"},
      {136, "unknown error code"}, {155, "polygon has no mormal"}, {211, "unqdevice called before qdevice"},
      {277, "unterminated string"}, {278, "unknown error code"}, {-1, "unknown error code"},
  };
  for (const auto &c : cases) EXPECT_STREQ(fl_error_text(c.code), c.text) << c.code;
}

TEST(ErrorText, SystemErrorShowsErrnoText) {
  errno = ENOENT;
  // Code 40 has no fixed text: here it follows the errno set just above, and after
  // fl_set_system_error(EPIPE) it follows the saved number.
  EXPECT_STREQ(fl_error_text(40), strerror(ENOENT));
  fl_set_system_error(EPIPE);
  EXPECT_EQ(fl_get_error(), 40);
  EXPECT_STREQ(fl_error_text(40), strerror(EPIPE));
  // Saving 0 clears the current error as well, so the code falls from 40 to 0.
  fl_set_system_error(0);
  EXPECT_EQ(fl_get_error(), 0);
}

std::string captured(void (*fn)(const char *), const char *arg) {
  testing::internal::CaptureStderr();
  fn(arg);
  return testing::internal::GetCapturedStderr();
}

TEST(ErrorReport, PrintFormats) {
  fl_set_error(101);
  EXPECT_EQ(captured(fl_print_error, "a.img"), "a.img : (101) not an image file\n");
  EXPECT_EQ(captured(fl_print_error, ""), "Error 101 : not an image file\n");
  EXPECT_EQ(captured(fl_print_error, nullptr), "Error 101 : not an image file\n");
  fl_set_error(0);
}

TEST(ErrorReport, ReportWithProgramName) {
  // Both names lose their folders, at a backslash here and at a slash in x/y.iff below.
  fl_set_program_name("c:\\bin\\trasko");
  fl_set_error(101);
  EXPECT_EQ(captured(fl_report, "d:\\in\\a.img"), "trasko, file a.img : (101) not an image file\n");
  EXPECT_EQ(captured(fl_report, nullptr), "trasko : Error 101 : not an image file\n");
  fl_set_error(0);
  EXPECT_EQ(captured(fl_report, "a.img"), "");
  // A null name removes the program prefix, which leaves the plain file format of fl_print_error.
  fl_set_program_name(nullptr);
  fl_set_error(16);
  EXPECT_EQ(captured(fl_report, "x/y.iff"), "y.iff : (16) bad size\n");
  fl_set_error(0);
}

TEST(SignalNames, Table) {
  EXPECT_STREQ(fl_signal_name(2), "interrupt");
  EXPECT_STREQ(fl_signal_name(11), "segmentation violation");
  EXPECT_STREQ(fl_signal_name(18), "death of of child");
  EXPECT_STREQ(fl_signal_name(32), "file size limit exceeded");
  EXPECT_STREQ(fl_signal_name(0), "unknown signal");
  EXPECT_STREQ(fl_signal_name(33), "unknown signal");
}

TEST(SignalNames, QuietSwitchIsOffUnderDebug) {
  setenv("FLDEBUG", "1", 1);
  fl_quiet_signals(1);
  // The call returns the setting before it: 0 here, because the request for 1 had no effect while
  // FLDEBUG was set.
  EXPECT_EQ(fl_quiet_signals(0), 0);
  unsetenv("FLDEBUG");
  fl_quiet_signals(1);
  EXPECT_EQ(fl_quiet_signals(0), 1);
}

}  // namespace

namespace {

void fault_now() {
  fl_catch_signals("c:\\bin\\trasko");
  raise(SIGSEGV);
}

TEST(FaultHandler, PrintsAndQuits) {
  unsetenv("FLDEBUG");
  // The last argument is a regular expression matched against the child's stderr, hence the
  // escaped brackets.
  EXPECT_EXIT(fault_now(), testing::ExitedWithCode(1), "\ntrasko : \\(11\\) segmentation violation - quitting\n\n");
}

TEST(FaultHandler, DebugSwitchDumpsCoreAndIgnoresQuiet) {
  EXPECT_EXIT(
      {
        setenv("FLDEBUG", "1", 1);
        fl_quiet_signals(1);
        fault_now();
      },
      testing::KilledBySignal(SIGABRT), "\\(11\\) segmentation violation - core dumped");
}

TEST(FaultHandler, QuietSwitchSilencesTheMessage) {
  EXPECT_EXIT(
      {
        unsetenv("FLDEBUG");
        fl_quiet_signals(1);
        fault_now();
      },
      testing::ExitedWithCode(1), "^$");
}

TEST(InterruptHandler, AbandonsStreamsAndExitsWithOne) {
  EXPECT_EXIT(
      {
        fl_catch_interrupt("prog");
        raise(SIGINT);
      },
      testing::ExitedWithCode(1), "");
}

}  // namespace

// A thread that fails (a decoding or copying thread) leaves the current error of every other thread as it
// was, and sees its own from a clean start.
TEST(CurrentError, KeptPerThread) {
  // This must come first, since it also resets the current error and would wipe out FL_BAD_SIZE.
  fl_set_system_error(0);
  fl_set_error(FL_BAD_SIZE);
  int seen_at_start = -1, seen_after = -1;
  std::thread other([&] {
    seen_at_start = fl_get_error();
    fl_set_error(FL_BAD_COMPRESSION);
    fl_set_system_error(EPIPE);
    seen_after = fl_get_error();
  });
  // The lambda writes both locals by reference, so they may be read only after the join.
  other.join();
  EXPECT_EQ(seen_at_start, 0);
  EXPECT_EQ(seen_after, FL_SYSTEM);
  EXPECT_EQ(fl_get_error(), FL_BAD_SIZE);
  EXPECT_EQ(fl_saved_system_error(), 0);
  fl_set_error(0);
}
