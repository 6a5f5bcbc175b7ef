// Programs run from argument vectors to their end with a deadline and their output collected, or started
// into a log file in a process group of their own (never through a shell).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// In place of a standard input descriptor: the child reads /dev/null.
constexpr int fl_no_input = -2;

struct fl_captured {
  bool started = false;
  bool timed_out = false;
  int status = -1;  // exit status; 128 + signal when killed by one
  std::string out, err;
  std::string error;  // why it could not be started
};

// Runs the program (found on PATH unless the name has a '/') with standard input from /dev/null until it ends
// or timeout_seconds pass (then it is killed); both output streams are collected (a few megabytes at most).
// extra_env ("NAME=value") is added to its environment.
fl_captured fl_run_captured(const std::vector<std::string> &argv, double timeout_seconds,
                            const std::vector<std::string> &extra_env = {});
// Starts the program in a process group of its own, every signal at its default and none blocked, standard
// input from /dev/null and both output streams appended to log_fd; -1 on failure (error 40, errno set).
pid_t fl_spawn_logged(const std::vector<std::string> &argv, int log_fd);
// The exit status of a waitpid status word: the code, or 128 + the signal.
int fl_exit_code(int wait_status);
