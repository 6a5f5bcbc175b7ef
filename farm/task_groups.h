// The process groups of a run's local tasks, recorded in the run folder so that "kovafarm cancel" can end
// them from any shell, even after the engine that started them was killed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "run_folder.h"

// Records the task's process group (led by pid) with the leader's start time, which tells it from a later
// process that happens to get the same number.
void record_task_group(const run_record &run, int chunk, int attempt, pid_t pid);
// Ends the recorded groups of tries that have no exit record and whose leader still lives (TERM, then KILL
// after 3 s), writes their exit records, and says what it ended, one entry per group.
std::vector<std::string> end_task_groups(const run_record &run);
// Whether any recorded group of a try without an exit record still lives.
bool has_task_groups_left(const run_record &run);
