// Whether a run has ended (its final status) and whether its engine still works on it.
#pragma once

#include "run_folder.h"

// The final status when the run has ended (summary written), else -1.
int final_status(const run_record &run);
// Whether the run's engine still works on it. Slurm runs whose jobs squeue cannot see are gone; when squeue
// itself does not answer, the run is taken as alive.
bool engine_alive(const run_record &run);
// Sleeps for the given seconds.
void nap(double seconds);
