// Requests no node of a partition can meet (CPUs, memory, time limit), found from the controller's own
// description of the partition and its nodes before anything is submitted.
#pragma once

#include <string>

// Minutes in a Slurm time limit ("30", "30:00", "1:00:00", "2-0", "2-12:30", "2-12:30:00"); -2 for
// "UNLIMITED"/"INFINITE", -1 when the text is none of these (sbatch then gives its own reason). Seconds
// round up, as Slurm rounds them.
long slurm_minutes(const std::string &text);
// Megabytes in a Slurm memory size ("500", "500M", "2G", "1T", "4096K"); -1 when it is none.
long long slurm_megabytes(const std::string &text);

// From "scontrol -o show partition" and "scontrol -o show node" (one record per line): why no node of the
// partition (the default one when empty) can run a task asking for cpus CPUs, mem (-mem's text, may be
// empty) and time (-time's text, may be empty), with the figures asked and the most there is; empty when some
// node can, or when the records do not say.
std::string impossible_request(const std::string &partitions, const std::string &nodes,
                               const std::string &partition, int cpus, const std::string &mem,
                               const std::string &time);

// The same, asking the controller; empty when it cannot say.
std::string slurm_request_problem(const std::string &partition, int cpus, const std::string &mem,
                                  const std::string &time);
