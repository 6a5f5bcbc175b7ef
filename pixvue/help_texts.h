// The six help texts of the viewer, shown by -h and by the Help menu.
#pragma once

#include <string>

enum help_text_id { HELP_COMMAND_LINE, HELP_KEYBOARD, HELP_MOUSE, HELP_LOOKUP, HELP_ANIMATION, HELP_FORMATS };

// The text in its printf form ("%%" stands for "%").
const char *help_text(help_text_id id);
// The text as shown ("%%" as "%"), for the Help menu's box.
std::string shown_help_text(help_text_id id);
// Writes the six texts, in order, through "more"; on standard output when the pager cannot start.
void print_help();
