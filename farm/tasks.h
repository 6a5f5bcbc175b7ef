// One try of one chunk: its log (header, the program's own output, footer) and its exit record.
#pragma once

#include <sys/types.h>

#include <string>

#include "run_folder.h"

struct running_task {
  pid_t pid = -1;
  int log_fd = -1;
  int chunk = 0;
  int attempt = 0;
  double started = 0;  // seconds, monotonic
};

// Starts the chunk's try with its output going to its log; pid -1 with the reason on failure (the failure
// is then written to the log and the exit record too).
running_task start_chunk(const run_record &run, const chunk_row &chunk, int attempt, const std::string &where,
                         std::string &error);
// Writes the footer and the exit record, closes the log.
void finish_chunk(const run_record &run, running_task &task, int status);
double monotonic_seconds();
// Writes the whole text to a log (short writes and interruptions retried; a failing log is given up).
void write_all(int fd, const std::string &text);
