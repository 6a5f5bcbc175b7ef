// The Slurm engine: one job array per round and a dependent check job that resubmits and summarises.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "run_folder.h"

struct slurm_probe {
  bool usable = false;
  bool configured = false;  // a configuration file is named or the system has one: Slurm is meant to answer
  std::string reason;       // why not, when not
  int slots = 0;            // tasks of cpus CPUs the partition's nodes hold at once
  int nodes = 0;
};

// Asks the controller (scontrol ping, then sinfo) about the partition within 10 s; unusable when Slurm is
// not configured here, or when it is and does not answer (configured is then set).
slurm_probe probe_slurm(const std::string &partition, int cpus);
// Submits the chunks as one job array (several when the controller's array limit asks for it) and the
// check job after them; the job ids go to the run folder. False with the reason.
bool submit_round(run_record &run, const std::vector<int> &chunks, std::string &error);
// The run's jobs that Slurm still knows as pending or running; false when squeue could not say.
bool jobs_alive(const run_record &run, bool &alive);
// Cancels every job of the run.
void cancel_jobs(const run_record &run);
// Runs as a Slurm job script: a chunk task or the check. Returns the exit status.
int run_job_script(const std::string &script);
