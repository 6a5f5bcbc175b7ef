// Why Slurm ended a chunk's try when the try itself could not say (its task was killed with its node, cancelled
// or stopped at its time limit): asked of "scontrol show job" by the check job, kept beside the exit records.
#pragma once

#include <string>
#include <vector>

#include "run_folder.h"

// For every chunk whose latest try has no exit record, asks Slurm how its array task ended; an ended one gets
// an exit record and a reason ("NODE_FAIL on n2", "CANCELLED", "TIMEOUT").
void record_slurm_endings(const run_record &run);
// The reason recorded for a try; empty when there is none.
std::string slurm_reason(const run_record &run, int chunk, int attempt);
// Summary lines naming the tries Slurm ended (node failures among them), one per try.
std::string slurm_endings_text(const run_record &run);
// The job id of a chunk's try ("ARRAY_TASK"), from the run's job list; empty when unknown.
std::string task_job_id(const run_record &run, int chunk, int attempt);
// Reads "JobState=" and "NodeList=" out of scontrol's record of one job.
void parse_job_record(const std::string &text, std::string &state, std::string &nodes);
