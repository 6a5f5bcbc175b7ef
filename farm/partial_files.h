// Hidden partial files (".NAME.XXXXXX", the temporary name an image is written under before its rename) that
// a stopped task left behind, for the run's own output names only.
#pragma once

#include "run_folder.h"

// Removes them; returns how many went. Call only while none of the run's tasks runs.
int remove_partial_files(const run_record &run);
