// The current error, the message table, the two report formats and the fatal-signal handlers.
#include "flib/error.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "flib/stream.h"

namespace {

// Each thread has its own current error: a decoding or copying thread that fails never changes what the
// thread that started it sees, and two threads never write one word.
thread_local int current_error = 0;
// Copy of the last code given to fl_set_system_error; unlike errno, later library calls leave it
// alone.
thread_local int saved_errno = 0;
std::string report_name;
// Tells a name that was never set, or was cleared by null, from one that is empty.
bool have_report_name = false;
// Copied when the handlers are installed, so the fault handler does not depend on the caller's
// string.
std::string signal_name_path;
bool have_signal_name = false;
// Set from the environment by fl_catch_faults; makes a fault end in abort instead of a normal
// exit.
bool debug_switch = false;
bool quiet_switch = false;

struct entry {
  int code;
  const char *text;
};

// Searched from the top until a null text, not until code 0, because the first row is itself code
// 0. An empty text, as for 49, is still a match.
const entry error_table[] = {
    {0, "no error"},
    {1, "end of group or file"},
    {2, "parsing complete"},
    {3, "bad identifier"},
    {4, "IO aborted"},
    {5, "bad block"},
    {6, "corrupted file structure"},
    {7, "broken pipe"},
    {8, "file incomplete"},
    {9, "partial IO"},
    {10, "function not yet implemented"},
    {11, "not a file"},
    {12, "bad root block"},
    {13, "IO past block boundary"},
    {14, "unexpected block"},
    {15, "no end marker"},
    {16, "bad size"},
    {17, "bad pipe command"},
    {18, "bad end marker"},
    {19, "bad block end"},
    {20, "invalid function on a fifo"},
    {21, "bad file name"},
    {22, "alignment error"},
    {23, "bad compression format"},
    {24, "invalid access mode"},
    {25, "no current group"},
    {26, "no current chunk"},
    {27, "file in use"},
    {28, "unknown file size"},
    {29, "nested write"},
    {30, "nested read"},
    {31, "group header read"},
    {32, "chunk header read"},
    {33, "no memory"},
    {34, "illegal use of a reserved id"},
    {35, "marker not defined"},
    {40, "IO error"},
    {41, "host error"},
    {42, "bad function call"},
    {43, "filter command not found"},
    {44, "unknown file format"},
    {45, "bad file type"},
    {46, "unknown host"},
    {47, "internal break"},
    {48, "internal error"},
    {49, ""},
    {100, "no image in file"},
    {101, "not an image file"},
    {102, "unknown image format"},
    {103, "header already written"},
    {104, "no image header"},
    {105, "bad image header"},
    {106, "bad image size"},
    {107, "read/write after image end"},
    {108, "unknown compression mode"},
    {109, "bad image structure"},
    {110, "internal, zoom has no input buffer"},
    {111, "image converter not found"},
    {112, "unknown resampling function"},
    {113, "invalid operation - buffer not in memory"},
    {114, "buffers have different number of byte per pixel"},
    {133, "no hypertext in file"},
    {134, "not an hypertext file"},
    {135, "no page defined in hypertext file"},
    {137, "link has no associated item"},
    {138, "hypertext converter not found"},
    {139, "no model in file"},
    {140, "not a model file"},
    {141, "unknown model format"},
    {142, "header already written"},
    {143, "no model header"},
    {144, "bad model header"},
    {145, "read/write after object end"},
    {146, "bad object structure"},
    {147, "model converter not found"},
    {148, "cannot convert model from pipe or memory"},
    {149, "file format not yet supported"},
    {150, "edge not linked to vertex"},
    {151, "bad polygon loop"},
    {152, "bad edge orientation"},
    {153, "attempt to link vertex to edge twice"},
    {154, "illegal edge subdivision"},
    {155, "polygon has no mormal"},
    {156, "objects have incompatible topologies"},
    {157, "objects have different number of child"},
    {158, "polygon triangulation failed"},
    {159, "incoherent break on edge or vertex"},
    {203, "not a widget description file"},
    {204, "no widget in file"},
    {205, "widget converter not found"},
    {206, "widget parent undefined"},
    {207, "font converter not found"},
    {208, "not a font file"},
    {209, "invalid device number"},
    {210, "too many popdevs"},
    {211, "unqdevice called before qdevice"},
    {256, "undefined symbol"},
    {257, "division by zero"},
    {258, "overflow"},
    {259, "underflow"},
    {260, "unbalanced parenthesis"},
    {261, "syntax error"},
    {262, "illegal assignment"},
    {263, "assignment to a constant symbol"},
    {264, "constant name expected after const specifier"},
    {265, "missing colon between expressions"},
    {266, "else not associated with if"},
    {267, "do statement without while"},
    {268, "missing parenthesis"},
    {269, "missing comma between function arguments"},
    {270, "bad number of arguments"},
    {271, "invalid operation on a constant"},
    {272, "illegal use of non-constant expression"},
    {273, "internal, unknown ucode in compiled expression"},
    {274, "missing quotes"},
    {275, "missing braket"},
    {276, "string too long"},
    {277, "unterminated string"},
    {0, nullptr},
};

// Indexed by signal number minus one, so 11 gives "segmentation violation". The 32 names must stay
// in step with the bound in fl_signal_name.
const char *const signal_names[] = {
    "hangup",
    "interrupt",
    "quit",
    "illegal instruction",
    "trace trap",
    "abort signal",
    "EMT signal",
    "floating point exception",
    "kill",
    "bus error",
    "segmentation violation",
    "bad argument to system call",
    "write on a pipe with no one to read it",
    "alarm clock",
    "software termination signal",
    "user defined signal 1",
    "user defined signal 2",
    "death of of child",
    "power fail",
    "stop",
    "stop signal generated from keyboard",
    "selectable event pending",
    "input/output possible",
    "urgent condition on IO channel",
    "window size changes",
    "virtual time alarm",
    "profiling alarm",
    "continue after stop",
    "background read from control terminal",
    "background write to control terminal",
    "cpu time limit exceeded",
    "file size limit exceeded",
};

// Uses write rather than stdio, whose buffers and locks may be in any state when a signal arrives.
// A short write continues with the rest and an interrupted one is retried; any other failure drops
// the text, as there is nowhere left to report it.
void write_stderr(const char *text) {
  size_t n = strlen(text);
  while (n > 0) {
    ssize_t w = write(2, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

// Default handling is restored first so that no installed SIGABRT handler runs in place of the
// dump.
void abort_with_dump() {
  signal(SIGABRT, SIG_DFL);
  abort();
}

// Replaces fault_handler while that one cleans up, so a fault signal delivered then ends the
// process instead of starting the cleanup again. _exit skips exit handlers and stdio flushing, and
// the status is the signal number.
void second_fault_handler(int sig) {
  signal(SIGINT, SIG_DFL);
  signal(SIGILL, SIG_DFL);
  signal(SIGSEGV, SIG_DFL);
  if (debug_switch) abort_with_dump();
  _exit(sig);
}

// Signals that end the program as an interrupt does: from the keyboard, from `kill`, from a closed terminal.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

void interrupt_handler(int) {
  // A second Ctrl-C during the cleanup would otherwise start it again halfway through.
  for (int sig : stop_signals) signal(sig, SIG_IGN);
  fl_abandon_all();
  fl_stage_drop_all();
  for (int sig : stop_signals) signal(sig, SIG_DFL);
  _exit(1);
}

// Order matters here: competing signals are disarmed, the message goes out, and only then does
// cleanup run, since it works on state the fault may have damaged and might not finish.
void fault_handler(int sig) {
  for (int s : stop_signals) signal(s, SIG_IGN);
  signal(SIGILL, second_fault_handler);
  signal(SIGSEGV, second_fault_handler);
  if (!quiet_switch) {
    char line[512];
    if (have_signal_name)
      snprintf(line, sizeof line, "\n%s : ", fl_base_name(signal_name_path.c_str()));
    else
      snprintf(line, sizeof line, "\n");
    write_stderr(line);
    // With the debug switch off, signal 11 prints "(11) segmentation violation - quitting".
    snprintf(line, sizeof line, "(%d) %s - %s\n\n", sig, fl_signal_name(sig),
             debug_switch ? "core dumped" : "quitting");
    write_stderr(line);
  }
  // Must come before the abort, which does not return.
  fl_abandon_all();
  if (debug_switch) abort_with_dump();
  fl_exit(1);
}

// A null path keeps the name already stored; fl_catch_signals depends on this.
void set_signal_name(const char *path) {
  if (!path) return;
  signal_name_path = path;
  have_signal_name = true;
}

}  // namespace

int fl_get_error() { return current_error; }

// Hands the code back so that a caller can set the error and return it in one statement, as
// fl_not_implemented does.
int fl_set_error(int code) {
  current_error = code;
  return code;
}

// Sets errno as well, because fl_error_text takes the text of FL_SYSTEM from there. A zero code
// clears both copies and the current error.
void fl_set_system_error(int e) {
  errno = e;
  saved_errno = e;
  fl_set_error(e ? FL_SYSTEM : FL_OK);
}

int fl_saved_system_error() { return saved_errno; }

// For FL_SYSTEM the text follows the present errno, not the saved copy, so ask for it before
// another library call can change errno.
const char *fl_error_text(int code) {
  if (code == FL_SYSTEM) return strerror(errno);
  for (const entry *e = error_table; e->text; ++e)
    if (e->code == code) return e->text;
  return "unknown error code";
}

void fl_print_error(const char *name) {
  int code = fl_get_error();
  if (name && *name)
    fprintf(stderr, "%s : (%d) %s\n", name, code, fl_error_text(code));
  else
    fprintf(stderr, "Error %d : %s\n", code, fl_error_text(code));
}

// Accepts both kinds of slash: "a/b\c.img" gives "c.img", and a path ending in a slash gives an
// empty string. The result points into the argument and lives only as long as it does.
const char *fl_base_name(const char *path) {
  if (!path) return path;
  const char *base = path;
  for (const char *p = path; *p; ++p)
    if (*p == '\\' || *p == '/') base = p + 1;
  return base;
}

void fl_set_program_name(const char *path) {
  have_report_name = path != nullptr;
  report_name = path ? fl_base_name(path) : "";
}

// The pointer stays valid only until the program name is set again.
const char *fl_program_name() { return have_report_name ? report_name.c_str() : nullptr; }

// Prints nothing when no error is set. For program "prog" and error 23 the line reads "prog, file
// x.img : (23) bad compression format", or "prog : Error 23 : bad compression format" without a
// file name.
void fl_report(const char *name) {
  if (fl_get_error() == 0) return;
  // The first fprintf may change errno, from which the text of a system error is still to be made.
  int saved = errno;
  if (have_report_name) fprintf(stderr, "%s%s", report_name.c_str(), name ? ", file " : " : ");
  errno = saved;
  fl_print_error(name ? fl_base_name(name) : nullptr);
}

const char *fl_signal_name(int number) {
  if (number < 1 || number > 32) return "unknown signal";
  return signal_names[number - 1];
}

void fl_catch_interrupt(const char *path) {
  set_signal_name(path);
  for (int sig : stop_signals) signal(sig, interrupt_handler);
}

void fl_catch_faults(const char *path) {
  set_signal_name(path);
  // Only the presence of the variable counts; an empty value also turns debugging on.
  debug_switch = getenv("FLDEBUG") != nullptr;
  if (debug_switch) quiet_switch = false;
  signal(SIGILL, fault_handler);
  signal(SIGSEGV, fault_handler);
}

void fl_catch_signals(const char *path) {
  fl_catch_interrupt(path);
  // Null keeps the name that the call above has just stored.
  fl_catch_faults(nullptr);
}

// Returns the former setting so the caller can restore it. While FLDEBUG is present, a request for
// quiet leaves the reports on.
int fl_quiet_signals(int on) {
  int previous = quiet_switch;
  quiet_switch = on && !getenv("FLDEBUG");
  return previous;
}

int fl_not_implemented() { return fl_set_error(FL_NOT_IMPLEMENTED); }
