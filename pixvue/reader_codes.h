// Negative result codes of the viewer's container reader and their texts.
#pragma once

#include <string>

enum reader_code : int {
  RC_OK = 0,
  RC_END = -1,            // end of group or file
  RC_COMPLETE = -2,       // parsing complete
  RC_IO = -3,
  RC_NOT_IFF = -4,
  RC_CLIENT = -6,
  RC_BAD_IFF = -9,
  RC_BROKEN_PIPE = -10,
  RC_INCOMPLETE = -11,
  RC_PARTIAL = -12,
  RC_NOT_IMPLEMENTED = -13,
  RC_IGNORED = -14,       // block ignored: a handler skips a group
  RC_NOT_A_FILE = -15,
  RC_BAD_ROOT = -16,
  RC_PAST_BOUNDARY = -17,
  RC_UNEXPECTED = -18,
  RC_NO_END_MARKER = -19,
  RC_BAD_SIZE = -20,
  RC_BAD_END_MARKER = -23,
  RC_BAD_BLOCK_END = -24,
  RC_FIFO = -25,
  RC_COMPRESSION = -28,
  RC_NO_PARENT = -29,
  RC_IN_USE = -32,
  RC_BLOCK_TOO_SHORT = -8,
  RC_NO_MEMORY = -80,
  RC_NO_HEADER = -100,
  RC_BAD_HEADER = -101,
  RC_BAD_IMAGE_SIZE = -102,
  RC_BAD_TILING = -110,
};

// "(%ld) %s" with the code's absolute value; -3 adds the system's text of the last failure.
std::string reader_error_text(long code);
// "%s : %s\n" on standard error, with the name after its last '/' or '\'.
void reader_report(const char *name, long code);
// The part of a name after its last '/' or '\'.
const char *base_name(const char *name);
