// Scanner of expression texts (internal to the expression language).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "expr_internal.h"

namespace fl_expr_detail {

enum token_type {
  T_END,
  T_NEWLINE,
  T_NUMBER,
  T_NAME,
  T_STRING,
  T_ERROR,
  T_BAD,
  T_LPAREN,
  T_RPAREN,
  T_LBRACKET,
  T_COMMA,
  T_SEMI,
  T_QUESTION,
  T_COLON,
  T_AT,
  T_PLUS,
  T_MINUS,
  T_STAR,
  T_SLASH,
  T_POW,
  T_NOT,
  T_EQ,
  T_NE,
  T_LT,
  T_GT,
  T_LE,
  T_GE,
  T_AND,
  T_OR,
  T_ASSIGN,
  T_ADD_ASSIGN,
  T_SUB_ASSIGN,
  T_MUL_ASSIGN,
  T_DIV_ASSIGN,
  T_INC,
  T_DEC,
};

struct token {
  token_type type = T_END;
  size_t start = 0;  // where scanning began (before white space): error positions count from here
  float number = 0;
  std::string_view name;
  std::string text;  // a string literal's characters
  int error = 0;     // for T_ERROR
};

class lexer {
 public:
  explicit lexer(std::string_view text) : text_(text) {}
  token next();
  size_t position() const { return pos_; }
  void rewind(size_t position) { pos_ = position; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace fl_expr_detail
