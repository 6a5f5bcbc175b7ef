// Writing a whole file so that a failed write never leaves a cut file: a temporary beside it, then a rename.
#pragma once

#include <string>

// Writes text to path (mode 0644); false with the system's reason in error when it cannot.
bool writeWholeFile(const std::string &path, const std::string &text, std::string &error);
