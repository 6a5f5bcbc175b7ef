// The checks made before a run writes anything: an output name that makes one file for every frame, and
// outputs that are inputs of the same run.
#pragma once

#include <string>

#include "sequence.h"

// Why the run must not start, or empty when it may. `odd` and `even` are the sequences as the run will
// walk them (their ends resolved).
std::string check_run(const CSequence &odd, const CSequence &even, const CSequence &output);
