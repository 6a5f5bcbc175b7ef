// The converter's help text (-h).
#pragma once

#include <span>

// The 87 lines, without their line ends.
std::span<const char *const> help_text();

// Writes the help text through "more" (standard error when the pager cannot be started) and exits 0.
[[noreturn]] void show_help();
