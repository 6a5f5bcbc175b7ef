// Expression language: float expressions and statements compiled once for a small stack machine, run many
// times.
#pragma once

#include <cstddef>

// A compiled program. The host owns it: made by fl_expr_compile or fl_expr_load, freed by fl_expr_free.
struct fl_expr_program;

// A host function: receives the number of arguments and their values, returns the result.
typedef float (*fl_expr_host_fn)(int argc, const float *argv);

// Words of the process-wide work area: the code being compiled and the stack of a run share it. Code or
// stack beyond it is refused with error 258 ("overflow").
constexpr int FL_EXPR_WORK_WORDS = 65536;
// Longest name accepted in a text; a longer one is refused with 258.
constexpr int FL_EXPR_MAX_NAME = 511;
// Deepest nesting of parentheses, operators, calls and statements the compiler follows before it refuses the
// text with 258 (hostile texts must not exhaust the machine stack).
constexpr int FL_EXPR_MAX_DEPTH = 400;
// Operations one run may execute. A run that goes past it (an endless loop) stops with 47 ("internal break")
// and the error position -1, so that no text can hang its host.
constexpr long FL_EXPR_MAX_OPERATIONS = 10000000;

// Compiles and runs the text; the value of its last statement goes to *value (may be null). Returns 0, the
// 1-based position of a compilation error, or -1 for an error while running.
int fl_expr_eval(const char *text, float *value);
// Opens the named stream for reading, compiles its whole text and returns the program, or null.
fl_expr_program *fl_expr_load(const char *name);
fl_expr_program *fl_expr_compile(const char *text);
// As fl_expr_compile for a text of the given length (which may hold any byte).
fl_expr_program *fl_expr_compile_text(const char *text, size_t size);
// Runs the program; 0 or the code of the error that stopped it.
int fl_expr_run(const fl_expr_program *program);
// As fl_expr_run, and gives the value of the program's last statement (value may be null).
int fl_expr_run_value(const fl_expr_program *program, float *value);
void fl_expr_free(fl_expr_program *program);

// `echo` writes to standard output; a host whose image data goes there sends it to standard error instead.
void fl_expr_echo_to_stderr(bool on);

// The code of the last compilation or run error (0 for none) and its position (0, 1-based offset, or -1).
int fl_expr_error(int *position);

// Storage of the named entry's value; an unknown name becomes a variable with value 0.
float *fl_expr_var(const char *name);
// 0, or 263 when the name is a constant, a function or a keyword; an unknown name becomes a variable.
int fl_expr_set(const char *name, float value);
// Makes the name a constant with the value; 263 when it names a function or a keyword.
int fl_expr_const(const char *name, float value);
// Registers a host function taking argc arguments (-1: any number). Nothing happens when the name already
// has such a function; 263 when it is a keyword or a built-in function.
int fl_expr_function(const char *name, fl_expr_host_fn function, int argc);

// `curve("name")` starts the outside program `merv` with an argument vector (never through a shell):
//   merv -f <frame>
// with the named file as its standard input, and reads the first line of its output as the value.
