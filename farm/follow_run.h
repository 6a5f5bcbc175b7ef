// Runs that follow runs (-after): a run starts when the one it follows has finished with every frame made.
// On Slurm the follower's job arrays depend on the followed run's check job, and each check that resubmits
// moves that dependency to its successor; locally the follower's engine waits.
#pragma once

#include <string>

#include "run_folder.h"

// Finds the run to follow; false with the reason when there is none or it has already failed.
bool find_followed(const std::string &target, run_record &followed, std::string &error);
// The Slurm check job that ends the followed run's current round; empty when it has none (a local run).
std::string followed_check_job(const run_record &followed);
// Records the follower in the followed run's folder, so that its checks can find it.
void add_follower(const run_record &followed, const run_record &follower);
// Waits until the followed run ends; returns its final status (1 when it stopped without a summary).
// stop, when it becomes non-zero, ends the wait early with -1.
int wait_for_followed(const run_record &followed, const volatile int *stop);
// A check job that resubmitted: the followers' waiting arrays now depend on the new check job.
void move_followers(const run_record &run, const std::string &check_job);
// The run ended with frames missing: its followers never start; they are cancelled with the reason.
void cancel_followers(const run_record &run);
