// Why Slurm ended a chunk's try when the try itself could not say (its task was killed with its node,
// cancelled or stopped at its time limit): asked of "scontrol show job" by the check job, kept beside the
// exit records.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "run_folder.h"

// For every chunk whose latest try has no exit record, asks Slurm how its array task ended; an ended one gets
// an exit record and a reason ("NODE_FAIL on n2", "CANCELLED by user", "TIME LIMIT"). So does one stopped by
// a signal (its exit record is kept).
void record_slurm_endings(const run_record &run);
// Whether a try Slurm ended goes again: node failures and the like do, cancels and time limits only with
// -retries-cancelled. True for tries Slurm did not end.
bool retried_after_slurm_ending(const run_record &run, int chunk, int attempt);
// The job state slurmstepd wrote into a task's Slurm output when it stopped the task ("TIMEOUT", "CANCELLED",
// "NODE_FAIL", "PREEMPTED"); empty when it wrote none.
std::string ending_in_slurm_output(const std::string &text);
// The reason shown for a job state ("NODE_FAIL on n2", "CANCELLED by user", "TIME LIMIT"); empty for a state
// that does not end a job.
std::string ending_reason(const std::string &state, const std::string &nodes);
// The reason recorded for a try; empty when there is none.
std::string slurm_reason(const run_record &run, int chunk, int attempt);
// Summary lines naming the tries Slurm ended (node failures among them), one per try.
std::string slurm_endings_text(const run_record &run);
// The job id of a chunk's try ("ARRAY_TASK"), from the run's job list; empty when unknown.
std::string task_job_id(const run_record &run, int chunk, int attempt);
// Every task's state and nodes ("ARRAY_TASK" keys) in scontrol's one-line records of job arrays; tasks not
// yet split off their array ("ArrayTaskId=3-999") each get their array's record.
std::map<std::string, std::pair<std::string, std::string>> parse_array_records(const std::string &text);
// Reads "JobState=" and "NodeList=" out of scontrol's record of one job.
void parse_job_record(const std::string &text, std::string &state, std::string &nodes);
