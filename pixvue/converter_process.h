// The outside programs the viewer reads from and writes through (pelk, skarn, trasko): started from an
// argument vector, their messages kept aside so that a failure is told once, in the viewer's words.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct converter_child {
  pid_t pid = -1;
  int messages_fd = -1;  // what the program wrote on its standard error
  std::string program;   // its name without the directory
};

// Starts argv[0] (a path) with in_fd and out_fd as its standard input and output (-1: the viewer's own);
// its standard error goes to a private file. pid -1 when it could not be started (errno says why).
converter_child start_converter(const std::vector<std::string> &argv, int in_fd, int out_fd);

struct converter_end {
  bool failed = false;  // did not exit with status 0
  int signal = 0;       // the signal that ended it, if one did (SIGPIPE: its reader stopped first)
  std::string message;  // its messages on one line; the exit status or signal when it said nothing
};
// Waits for the program and collects its messages; `subject`, when the program names it at the head of
// its message ("pelk: <subject>: ..."), is left out.
converter_end finish_converter(converter_child &child, const std::string &subject);
