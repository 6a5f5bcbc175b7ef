// Opening images by name: the search directories, classification by the first bytes, converter pipes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "converter_process.h"
#include "viewer_state.h"

// An open input: a file read directly, or the read end of a pipe from a child process.
struct open_input {
  int fd = -1;
  pid_t child = -1;           // a command of the user's (pipe: names, the test command)
  converter_child converter;  // the converter that turns a foreign file into the viewer's format
  std::string path;           // the full path found (files), or the command (pipes)
  std::string failure;        // why nothing opened when it is not the system's error (errno)
  bool exr = false;           // an OpenEXR file, read as floats by the library (fd is the file itself)
  bool movie = false;         // a movie, whose frames the library decodes (fd is the file itself)
};

// Kinds of files by their first bytes: 4, 5, 6 are read directly, 1, 2, 3, 8 through skarn, others through
// pelk.
int classify_file(int fd);
// The search directories in front of the name in turn; a hit moves its directory to the front. Only regular
// files are images: a FIFO, a device or a directory is refused at once, never waited on.
open_input open_image(const std::string &name, std::array<std::string, 6> &search_dirs);
// Runs a command line of the user (pipe: names, the test command) through the shell; its output is read.
open_input open_command_pipe(const std::string &command);
// Starts a program from an argument vector with its output on a pipe.
open_input open_program_pipe(const std::vector<std::string> &argv);
// Closes the descriptor and waits for the child, if any; says whether a converter failed, and how.
converter_end close_input(open_input &in);
