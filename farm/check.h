// The check after each round: which frames exist as readable images, which chunks to run again, and the
// run's summary.
#pragma once

#include <string>
#include <vector>

#include "run_folder.h"
#include "run_progress.h"

struct chunk_verdict {
  int index = 0;
  int made = 0;
  int asked = 0;
  bool started = false;              // the latest try began (its log exists)
  bool ended = false;                // the latest try has an exit record
  int status = -1;                   // its exit status
  std::vector<std::string> missing;  // labels of frames not made
  std::vector<std::string> broken;   // deep check: files of the chunk's frames that are there but no image
  std::string log;                   // the log of the latest try that began; empty when none did
};

struct run_verdict {
  int made = 0, asked = 0;
  std::vector<chunk_verdict> chunks;
  std::vector<int> incomplete() const;  // chunk indices with missing frames
};

// deep: every image is opened as an image (the final check); otherwise only its presence counts (progress).
// only_chunk: that chunk alone (its verdict is the only one). known: the frames the tasks recorded, which serve
// for every chunk not running now (its missing frames are then not listed).
run_verdict check_run(const run_record &run, bool deep, int only_chunk = 0, const run_progress *known = nullptr);

// The summary: frames made, and the frames missing with their chunk's log; state is "finished",
// "cancelled" or "stopped".
std::string summary_text(const run_record &run, const run_verdict &verdict, const std::string &state);
// Writes summary.txt and the final status (0: every frame made, 1: frames missing); returns the status.
int write_summary(const run_record &run, const run_verdict &verdict, const std::string &state);
