// Starting the outside programs (kovabatch, trasko, the Slurm commands) from argument vectors, never a shell,
// through flib's process layer.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "flib/process_run.h"

// A finished program's status and output.
using captured_run = fl_captured;

// Runs the program to its end (or kills it after timeout_seconds) and collects both output streams;
// extra_env ("NAME=value") is added to its environment.
captured_run run_captured(const std::vector<std::string> &argv, double timeout_seconds,
                          const std::vector<std::string> &extra_env = {});

// Starts the program in a process group of its own with standard input from /dev/null and both output
// streams appended to log_fd; -1 with the reason in error when it cannot start.
pid_t spawn_logged(const std::vector<std::string> &argv, int log_fd, std::string &error);

// The exit status of a waitpid status word: the code, or 128 + the signal.
int exit_code_of(int wait_status);

// The running program's own absolute path.
std::string self_path();
// A program of the suite: beside this program first, then on PATH; empty when neither has it.
std::string find_suite_program(const std::string &name);
// A system program on PATH; empty when absent.
std::string find_on_path(const std::string &name);
