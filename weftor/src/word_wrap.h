// Word wrapping of the log text for a given width, with the caller's measure of a text's width.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Lines of `text` no wider than `width` where breaks between words allow; a word wider than the width is
// cut between characters. Line ends in the text always break.
std::vector<std::string> word_wrap(const std::string &text, int width,
                                   const std::function<int(const std::string &)> &measure);
