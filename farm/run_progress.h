// The run's progress as its tasks record it: each try that ends appends one line (its chunk, try, the chunk's
// frames now made, its seconds) to progress.txt, so that status and wait read one small file rather than
// looking at every frame.
#pragma once

#include <map>
#include <string>

#include "run_folder.h"

struct run_progress {
  std::map<int, int> made;  // chunk -> frames made after its latest try that ended
  std::map<int, int> begun;                   // chunk -> its latest try that began
  std::map<int, std::pair<int, int>> ended;  // chunk -> its latest try that ended, and its exit status
  int total_made = 0;
  double task_seconds = 0;  // of the tries that made frames
  int frames_timed = 0;     // the frames those tries made
  size_t offset = 0;        // how much of the file has been read
};

// Appends the try's line (one write, so lines of tasks on several nodes never mix): when it begins, and when
// it ends with its exit status, the chunk's frames then made and its seconds.
void record_begin(const run_record &run, int chunk, int attempt);
void record_progress(const run_record &run, int chunk, int attempt, int status, int made, double seconds);
run_progress read_progress(const run_record &run);
// Reads only what was appended since the last look.
void update_progress(const run_record &run, run_progress &progress);
// "elapsed 1:02:03, 2.5 s a frame, about 0:12:00 left" from the run's start, the frames made and the task
// slots; without a frame made yet only the elapsed time.
std::string timing_text(const run_record &run, const run_progress &progress, int asked);
