// The last task of a conversion that ends in a movie: trasko writes the movie from the frames the chunks made
// in a hidden folder of the run folder; the frames go once the movie is in place.
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "run_folder.h"
#include "settings.h"

// Whether trasko would write this output as a movie (its -t word, else the name's extension).
bool is_movie_output(const std::string &output, const std::optional<std::string> &format);
// The frames' name in the run folder: half-float OpenEXR after every step of the user's (colour included), so
// that the movie task needs nothing but the movie options and loses nothing the movie keeps.
std::string movie_frames_pattern(const std::string &run_dir);
// The movie task's command: trasko with the user's movie options over the frames 1 to count.
std::vector<std::string> movie_task_argv(const trasko_settings &settings, const std::string &program,
                                         const std::string &pattern, size_t count, const std::string &movie);
std::string movie_log_path(const run_record &run);

// Runs the movie task here with its output in its log (stopped when *stop becomes non-zero), records its
// status and, when the movie is in place, removes the frames. Returns the status.
int run_movie_task(const run_record &run, const std::string &where, volatile std::sig_atomic_t *stop);
// The movie task's recorded status; -1 when it has not ended (or none was asked).
int movie_status(const run_record &run);
// The summary's line on the movie; empty when the run makes none.
std::string movie_text(const run_record &run, bool frames_complete);
