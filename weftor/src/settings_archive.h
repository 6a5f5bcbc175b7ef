// The settings file: three sequences in the framework's archive layout (class tag, counted texts).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sequence.h"

// Odd field, even field, output frame: the order of the file and of the document.
using sequence_set = std::array<CSequence, 3>;

std::vector<uint8_t> write_settings(const sequence_set &sequences);

// Reads a settings file's bytes; on failure returns false with a reason and leaves `sequences` untouched.
bool read_settings(const uint8_t *data, size_t size, sequence_set *sequences, std::string *error);
