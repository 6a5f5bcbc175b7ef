// The run of a document: three sequences, one frame per step, the log and the frame count.
#pragma once

#include <string>

#include "settings_archive.h"

class assembly_run {
 public:
  CSequence &odd() { return sequences[0]; }
  CSequence &even() { return sequences[1]; }
  CSequence &output() { return sequences[2]; }

  // The three sequences from the first frame's names (command-line mode).
  void set_from_names(const std::string &odd_name, const std::string &even_name, const std::string &out_name);
  // Back to the defaults: sequences, running flag, count.
  void reset();
  // Starts ROK when it is not running yet (from the plug-ins next to `program_path`), clears the log and
  // the count and sets running. A run that would destroy an input or write every frame to one file does
  // not start: false, with the reason in `refusal` and in the log.
  bool start(const std::string &program_path);
  // One frame; false once the run has ended (then running is clear).
  bool step();

  sequence_set sequences;
  // Said once at the start of the next run (the four-digit names used for a typed '#').
  std::string note;
  std::string log;
  std::string refusal;
  unsigned log_generation = 0;  // a new one with every cleared log
  int frames = 0;               // frames handled in the current run
  int failures = 0;             // of which failed
  bool running = false;
  bool quit_when_done = false;

 private:
  // Ends the run; a field of the one sequence without its partner in the other is reported missing.
  void finish(const std::string &odd_name, const std::string &even_name);

  // The two field sequences as this run walks them: an open end reaches the last field in the folder.
  CSequence walk_odd_, walk_even_;
};

// The log line for a frame's result; empty for a frame that was assembled.
std::string log_line(int result, const std::string &odd, const std::string &even);
// The log line of a field that is not there.
std::string missing_line(const std::string &name);
