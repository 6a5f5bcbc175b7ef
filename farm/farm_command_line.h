// kovafarm's command line: the subcommand, the farm options and the work's own arguments after "--".
#pragma once

#include <string>
#include <vector>

enum class farm_command { usage, help, render, convert, status, wait, cancel, requeue, clean, job };

struct farm_options {
  int chunk = 0;                   // frames per chunk; 0: one chunk per task slot of the farm
  int retries = 2;                 // resubmissions of a chunk whose frames are missing
  bool retries_cancelled = false;  // also retry tries Slurm cancelled (by a user or at the time limit)
  std::string partition, time, mem;
  int cpus = 0;  // per task; 0: from the work's own -n, else 1
  std::string logs;
  std::string name;
  bool local = false;
  bool wait = false;                // render/convert on Slurm: wait for the run like "kovafarm wait"
  std::string after;                // a run that must finish well first
  std::vector<std::string> sbatch;  // further sbatch options, one word each
  std::string frames;               // render: a frame list ("1-10,15,20-30x2") in place of the range
};

struct farm_command_line {
  farm_command command = farm_command::usage;
  farm_options options;
  std::vector<std::string> work_args;  // after "--"
  std::string target;                  // status/wait/cancel/requeue: the run (status: empty lists them);
                                       // job: the job script
  std::string frames;                  // requeue: the frames to make again (empty: the missing ones)
  int older_days = -1;                 // clean: only runs ended this many days ago or more
  std::string error;                   // why the line is refused (command is then usage)
};

farm_command_line parse_farm_command_line(int argc, const char *const *argv);
// Splits the words of -sbatch as a shell would split plain words and quotes ('...', "...", backslash),
// without any expansion; false with the reason for an unclosed quote.
bool split_words(const std::string &text, std::vector<std::string> &words, std::string &error);
// The usage text, for standard error.
std::string farm_usage_text();
