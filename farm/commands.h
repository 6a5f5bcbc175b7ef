// The subcommands: starting a run, and status, wait and cancel of a run from any shell.
#pragma once

#include "farm_command_line.h"

int start_run(const farm_command_line &line);
int status_command(const std::string &target);
int wait_command(const std::string &target);
int cancel_command(const std::string &target);
