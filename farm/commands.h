// The subcommands: starting a run, and status, wait and cancel of a run from any shell.
#pragma once

#include "farm_command_line.h"

int start_run(const farm_command_line &line);
int status_command(const std::string &target);
int wait_command(const std::string &target);
int cancel_command(const std::string &target);
// The runs in a table: name, kind, engine, frames made of asked, state, age.
int list_runs();
// Renders or converts again a run's missing frames (or the frames named) in the same run.
int requeue_command(const std::string &target, const std::string &frames);
// Removes the folders of ended runs (older_days > 0: ended that many days ago or more).
int clean_command(int older_days);
