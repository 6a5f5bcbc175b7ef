// flib error codes, the current error, message texts, reports and fatal-signal handling.
#pragma once

#include <cstdint>

// Codes used by name across the library; the full vocabulary is the table in error.cpp.
enum fl_error_code : int {
  FL_OK = 0,
  FL_END = 1,
  FL_PARSE_DONE = 2,
  FL_BAD_ID = 3,
  FL_IO_ABORTED = 4,
  FL_BAD_BLOCK = 5,
  FL_CORRUPT = 6,
  FL_BROKEN_PIPE = 7,
  FL_INCOMPLETE = 8,
  FL_PARTIAL_IO = 9,
  FL_NOT_IMPLEMENTED = 10,
  FL_NOT_A_FILE = 11,
  FL_BAD_ROOT = 12,
  FL_PAST_BLOCK = 13,
  FL_UNEXPECTED_BLOCK = 14,
  FL_NO_END_MARKER = 15,
  FL_BAD_SIZE = 16,
  FL_BAD_PIPE_COMMAND = 17,
  FL_BAD_END_MARKER = 18,
  FL_BAD_BLOCK_END = 19,
  FL_FIFO = 20,
  FL_BAD_NAME = 21,
  FL_ALIGNMENT = 22,
  FL_BAD_COMPRESSION = 23,
  FL_BAD_MODE = 24,
  FL_NO_GROUP = 25,
  FL_NO_CHUNK = 26,
  FL_IN_USE = 27,
  FL_UNKNOWN_SIZE = 28,
  FL_NESTED_WRITE = 29,
  FL_NESTED_READ = 30,
  FL_GROUP_READ = 31,
  FL_CHUNK_READ = 32,
  FL_NO_MEMORY = 33,
  FL_RESERVED_ID = 34,
  FL_NO_MARKER = 35,
  FL_SYSTEM = 40,
  FL_HOST = 41,
  FL_BAD_CALL = 42,
  FL_NO_FILTER = 43,
  FL_UNKNOWN_FORMAT = 44,
  FL_BAD_TYPE = 45,
  FL_UNKNOWN_HOST = 46,
  FL_BREAK = 47,
  FL_INTERNAL = 48,
  FL_NO_IMAGE = 100,
  FL_NOT_IMAGE = 101,
  FL_UNKNOWN_IMAGE_FORMAT = 102,
  FL_HEADER_WRITTEN = 103,
  FL_NO_HEADER = 104,
  FL_BAD_HEADER = 105,
  FL_BAD_IMAGE_SIZE = 106,
  FL_AFTER_END = 107,
  FL_UNKNOWN_COMPRESSION = 108,
  FL_BAD_STRUCTURE = 109,
  FL_ZOOM_NO_INPUT = 110,
  FL_NO_CONVERTER = 111,
  FL_UNKNOWN_FILTER = 112,
  FL_NOT_IN_MEMORY = 113,
  FL_DIFFERENT_DEPTH = 114,
  FL_UNDEFINED_SYMBOL = 256,
  FL_DIVIDE_BY_ZERO = 257,
  FL_OVERFLOW = 258,
  FL_UNDERFLOW = 259,
  FL_UNBALANCED = 260,
  FL_SYNTAX = 261,
  FL_ILLEGAL_ASSIGN = 262,
  FL_ASSIGN_CONST = 263,
  FL_CONST_NAME = 264,
  FL_MISSING_COLON = 265,
  FL_ELSE_WITHOUT_IF = 266,
  FL_DO_WITHOUT_WHILE = 267,
  FL_MISSING_PAREN = 268,
  FL_MISSING_COMMA = 269,
  FL_ARG_COUNT = 270,
  FL_CONST_OPERATION = 271,
  FL_NON_CONSTANT = 272,
  FL_UNKNOWN_UCODE = 273,
  FL_MISSING_QUOTES = 274,
  FL_MISSING_BRACKET = 275,
  FL_STRING_TOO_LONG = 276,
  FL_UNTERMINATED = 277,
};

int fl_get_error();
int fl_set_error(int code);  // returns the code, so failures read `return fl_set_error(16);`
void fl_set_system_error(int e);
int fl_saved_system_error();

const char *fl_error_text(int code);
void fl_print_error(const char *name);
void fl_set_program_name(const char *path);
const char *fl_program_name();  // null when none is stored
void fl_report(const char *name);

// The part of a path after its last '\' (and, on this platform, also after its last '/').
const char *fl_base_name(const char *path);

const char *fl_signal_name(int number);
void fl_catch_interrupt(const char *path);
void fl_catch_faults(const char *path);
void fl_catch_signals(const char *path);
int fl_quiet_signals(int on);

int fl_not_implemented();
