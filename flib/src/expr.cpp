// Entry points of the expression language: evaluate a text, compile once, run many times.
#include <cstring>

#include "expr_internal.h"
#include "flib/error.h"

using namespace fl_expr_detail;

int fl_expr_eval(const char *text, float *value) {
  work_area area;
  std::vector<word> code;
  // The code is compiled at the start of the work area and the run's stack takes the rest.
  if (compile(text ? text : "", code, FL_EXPR_WORK_WORDS - 1) != 0) {
    int position = 0;
    fl_expr_error(&position);
    return position;
  }
  if (run(code.data(), area.data() + code.size(), FL_EXPR_WORK_WORDS - code.size(), value) != 0) return -1;
  return 0;
}

fl_expr_program *fl_expr_compile_text(const char *text, size_t size) {
  work_area area;
  auto program = std::make_unique<fl_expr_program>();
  if (compile(std::string_view(text ? text : "", text ? size : 0), program->code, FL_EXPR_WORK_WORDS - 1) !=
      0)
    return nullptr;
  program->code.shrink_to_fit();
  return program.release();
}

fl_expr_program *fl_expr_compile(const char *text) {
  return fl_expr_compile_text(text, text ? strlen(text) : 0);
}

int fl_expr_run_value(const fl_expr_program *program, float *value) {
  if (!program) return fl_set_error(FL_BAD_CALL);
  work_area area;
  return run(program->code.data(), area.data(), FL_EXPR_WORK_WORDS, value);
}

int fl_expr_run(const fl_expr_program *program) {
  return fl_expr_run_value(program, nullptr);
}

void fl_expr_free(fl_expr_program *program) {
  delete program;
}
