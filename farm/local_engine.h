// The local engine: the chunks run here as parallel processes, checked and retried as on Slurm.
#pragma once

#include "run_folder.h"

// Task slots here: the cores divided by the CPUs of one task, at least 1.
int local_slots(int cpus);
// Runs the whole run in the foreground; returns its status (0: every frame made).
int run_local(run_record &run, const std::vector<int> &chunks = {});
// True when a local run's engine is still running (it holds the run's lock); its pid in *pid.
bool local_engine_alive(const run_record &run, long *pid);
