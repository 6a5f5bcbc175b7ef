// Movies in the viewer: one reader per movie, shared by the main thread and the decoding threads, and a frame
// read into the display buffers as an 8-bit picture.
#pragma once

#include <string>

#include "flib/movie.h"

struct open_input;
struct load_session;

// Opens the movie (once per path) and gives its facts; false with the reason.
bool movie_facts_of(const std::string &path, fl_movie::facts &facts, std::string &why);

// Reads frame pv.current_frame of the movie into the display buffers (shrunk as tiles are); 0 or a reader
// code with the reason in `failure`.
int load_movie_frame(open_input &in, load_session &s, std::string &failure);
