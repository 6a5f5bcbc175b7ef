// The files of a sequence that are in its folder: found by listing the folder, never by guessing names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sequence.h"

// The highest frame number of an ascending sequence whose file is in the folder (on the sequence's step,
// from its start on, ignoring its end). None when there is none, or when the pattern is not one '#' in the
// file name part.
std::optional<int32_t> last_frame_on_disk(const CSequence &s);

// A chosen file name made into a sequence from the files in its folder: the analysis of the name, and for
// an input sequence an end that reaches its last file even across a gap, so that a missing field inside
// the sequence is reported rather than ending it early.
void analyse_name_on_disk(CSequence &s, const std::string &name);
