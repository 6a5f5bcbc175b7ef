// Loading a program from a named stream (so that the active search list applies to its name).
#include <string>

#include "flib/expr.h"
#include "flib/stream.h"

fl_expr_program *fl_expr_load(const char *name) {
  fl_stream *s = fl_open(name, "r");
  if (!s) return nullptr;
  std::string text;
  char piece[512];
  for (;;) {
    int64_t n = fl_read(s, piece, sizeof piece);
    if (n <= 0) break;
    text.append(piece, static_cast<size_t>(n));
  }
  fl_close(s);
  return fl_expr_compile_text(text.data(), text.size());
}
