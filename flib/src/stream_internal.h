// What the stream layer shares with the process layer: re-pointing a stream and the file behind it.
#pragma once

#include <string>
#include <vector>

#include "flib/stream.h"

// Closes the file, memory or child behind the stream without freeing the object; 0 or error 40.
int fl_close_underlying(fl_stream *s);
// Moves the file behind the stream (with its pushed-back bytes and temporary copy) into a new,
// unlisted stream object that a copying thread holds alone.
fl_stream *fl_detach_underlying(fl_stream *s);
// Removes a stream from the process-wide list (a copying thread's stream is not listed).
void fl_unlist(fl_stream *s);
// Closes what is behind the stream and runs the opening steps for the name on the same object.
// Never frees the object; returns 0 or the error code.
int fl_repoint(fl_stream *s, const std::string &name, const char *mode);
// A new listed stream record with no file behind it yet.
fl_stream *fl_new_listed(const char *name, const char *mode);
// Put a child process behind the stream (command through the shell rules, or an argument vector);
// the stream keeps its identity and ends up named `keep_name`. The stream is not freed on failure.
int fl_popen_into(fl_stream *s, const char *command, const std::vector<std::string> *argv, const char *mode,
                  std::string keep_name);
int fl_filter_into(fl_stream *s, const char *command, const std::vector<std::string> *argv, const char *mode,
                   std::string keep_name);

// Staging inside the stream layer: the temporary file that stands for a plain name opened for writing
// (nullptr when the name is written directly), and what happens to it when the stream's file is closed.
FILE *fl_stage_open(fl_stream *s, const std::string &path, const char *stdio_mode);
// The file behind a staged stream was closed: kept for the end of the stage when `finished`, else removed.
void fl_stage_closed(fl_stream *s, bool finished, bool close_failed);
