// Loading a name into the display buffers: frame names, opening, the reader with the loader's handlers.
#pragma once

#include "reader_input.h"

// Loads the name (null: standard input, or the test command in test mode) and shows each image read;
// returns 0 or a reader code. A failure is printed when it happens and kept for the message bar; while a
// file is shown (reload mode) the main thread tells each frame's failure once.
int load(const char *name);
// Reads an already open input with the loader's handlers; shown_name is used for titles.
int load_from_input(reader_input &input, const char *shown_name, bool from_stdin);
struct load_session;
// Reads with the loader's handlers in a session made by the caller.
int load_session_parse(reader_input &input, load_session &s);
// What runs when an image form has been read and display is on (the viewing loop unless replaced).
void set_image_ready_handler(int (*handler)());
