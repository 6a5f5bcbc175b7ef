// What goes again after a round: chunks with frames missing while tries are left, unless their last two
// tries failed the same way; each retry makes only the frames still missing or broken.
#pragma once

#include <string>
#include <vector>

#include "check.h"
#include "run_folder.h"

// The chunks to run again. For each, removes its broken files and writes the next try's argument vector
// (the frames still to make). Chunks that failed the same way twice are named in run_folder/repeated.
std::vector<int> chunks_to_retry(const run_record &run, const run_verdict &verdict);
// Tries a chunk may have: the first, the retries, and those a requeue added.
int run_tries_allowed(const run_record &run);
// Removes the chunk's broken files and writes its next try's argument vector (the frames the verdict misses).
bool prepare_retry(const run_record &run, const chunk_row &chunk, const chunk_verdict &verdict,
                   std::string &error);
// Whether the chunk stopped being retried because its last two tries failed the same way.
bool failed_the_same_way(const run_record &run, int chunk);
