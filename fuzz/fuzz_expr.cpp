// Fuzz target: compiles arbitrary expression texts and runs them (runs stop at the operation bound).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "flib/error.h"
#include "flib/expr.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // echo writes to standard output; curve must find no merv to start.
  int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  setenv("PATH", "/nonexistent", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  // Each run of an endless loop costs the whole operation bound, so a text is run once, and a second
  // time (from the variables the first run left) only when the first run ended by itself.
  if (fl_expr_program *p = fl_expr_compile_text(text, size)) {
    float v = 0;
    if (fl_expr_run_value(p, &v) != FL_BREAK) fl_expr_run(p);
    fl_expr_free(p);
    return 0;
  }
  std::string copy(text, size);  // the text form stops at the first NUL
  float v = 0;
  int position = fl_expr_eval(copy.c_str(), &v);
  if (position > 0 && fl_expr_error(nullptr) == 0) abort();  // a failure must leave its code
  return 0;
}
