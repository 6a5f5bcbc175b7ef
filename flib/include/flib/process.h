// Child processes behind streams: spawning, pipe streams and filters with feeder and drain threads.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "flib/stream.h"

// Starts the command with the given descriptors as its standard input and output; -1 on failure (error 40).
// Commands with '>', '<' or '|', or beginning with "more" or "dir", run through "/bin/sh -c".
pid_t fl_spawn(const char *command, int in_fd, int out_fd);
// Starts a program from an argument vector, never through a shell; err_fd, when given, becomes its standard
// error. -1 on failure (error 40).
pid_t fl_spawn_argv(const std::vector<std::string> &argv, int in_fd, int out_fd, int err_fd = -1);
fl_stream *fl_popen(const char *command, const char *mode, fl_stream *s);
fl_stream *fl_filter(const char *command, const char *mode, fl_stream *s);
// Like fl_popen and fl_filter, but the child is started from an argument vector.
fl_stream *fl_popen_argv(const std::vector<std::string> &argv, const char *mode, fl_stream *s);
fl_stream *fl_filter_argv(const std::vector<std::string> &argv, const char *mode, fl_stream *s);
int fl_wait_child(pid_t pid);  // exit status, or -1
