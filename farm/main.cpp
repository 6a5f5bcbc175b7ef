// kovafarm: renders (kovabatch) and conversions (trasko) of sequences as chunks on Slurm, or here.
#include <cstdio>

#include "commands.h"
#include "farm_command_line.h"
#include "flib/error.h"
#include "slurm_engine.h"

// Parses the command line and hands it to one command's function, whose return value becomes the
// exit status.
int main(int argc, char **argv) {
  fl_set_program_name("kovafarm");
  farm_command_line line = parse_farm_command_line(argc, argv);
  switch (line.command) {
    case farm_command::help:
      std::fputs(farm_usage_text().c_str(), stdout);
      return 0;
    // Help that was asked for goes to standard output with 0; here the same text goes to standard
    // error with 2, so a script sees the misuse.
    case farm_command::usage:
      if (!line.error.empty()) std::fprintf(stderr, "kovafarm: %s\n", line.error.c_str());
      std::fputs(farm_usage_text().c_str(), stderr);
      return 2;
    case farm_command::render:
    case farm_command::convert:
      return start_run(line);
    case farm_command::status:
      return line.target.empty() ? list_runs() : status_command(line.target);
    case farm_command::requeue:
      return requeue_command(line.target, line.frames);
    case farm_command::clean:
      return clean_command(line.older_days);
    case farm_command::wait:
      return wait_command(line.target);
    case farm_command::cancel:
      return cancel_command(line.target);
    case farm_command::job:
      return run_job_script(line.target);
  }
  // Reached only by a command value that no case names, and ended like a usage error.
  return 2;
}
