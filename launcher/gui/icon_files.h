// Where the pictures shipped with the launcher are found: beside the program in a build tree, or installed.
#pragma once

#include <string>

// Full name of a shipped picture (data/icons), or the bare name when it is nowhere to be found.
std::string shipped_icon_path(const std::string &name);
