// How far a run is: the status report and the progress bar on a terminal.
#pragma once

#include <string>

#include "check.h"
#include "run_folder.h"

// The status report: state, frames made of frames asked, chunks by state, failed chunks with their logs.
std::string status_report(const run_record &run, const run_verdict &verdict, const std::string &state);

// Draws (or redraws) one line with a bar on standard error when it is a terminal; done ends the line.
class progress_bar {
 public:
  progress_bar();
  void show(int made, int asked, const std::string &note);
  void done();

 private:
  bool terminal_;
  bool drawn_ = false;
  double last_ = 0;
};
