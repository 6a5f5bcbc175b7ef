// Scanner of expression texts: numbers, names, string literals, operators, newlines and comments.
#include "expr_lex.h"

#include <string>

#include "flib/error.h"

namespace fl_expr_detail {
namespace {

// Splits expression text into tokens, one per call of next(), with pos_ as the only state that
// moves. White space is skipped, then the first character selects a comment, number, name, string
// or operator. Failures come back as T_ERROR tokens with a code, and an unknown character as
// T_BAD, so nothing is thrown here for bad text. Name tokens are views into the scanned text,
// which must outlive them.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
// Only ASCII letters count, whatever the locale; other bytes outside strings and comments become
// T_BAD.
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr size_t max_string = 4095;

struct op_text {
  const char *text;
  token_type type;
};
// Two-character operators first, so that the longest one wins.
constexpr op_text operators[] = {
    {"**", T_POW},        {"==", T_EQ},         {"!=", T_NE},    {"<>", T_NE},         {"<=", T_LE},
    {">=", T_GE},         {"&&", T_AND},        {"||", T_OR},    {"+=", T_ADD_ASSIGN}, {"-=", T_SUB_ASSIGN},
    {"*=", T_MUL_ASSIGN}, {"/=", T_DIV_ASSIGN}, {"++", T_INC},   {"--", T_DEC},        {"(", T_LPAREN},
    {"{", T_LPAREN},      {")", T_RPAREN},      {"}", T_RPAREN}, {"[", T_LBRACKET},    {",", T_COMMA},
    {";", T_SEMI},        {"?", T_QUESTION},    {":", T_COLON},  {"@", T_AT},          {"+", T_PLUS},
    {"-", T_MINUS},       {"*", T_STAR},        {"/", T_SLASH},  {"!", T_NOT},         {"<", T_LT},
    {">", T_GT},          {"=", T_ASSIGN},
};

}  // namespace

token lexer::next() {
  token t;
  t.start = pos_;
  const size_t n = text_.size();
  while (pos_ < n && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' ||
                      text_[pos_] == '\f' || text_[pos_] == '\v'))
    ++pos_;
  if (pos_ >= n) {
    t.type = T_END;
    return t;
  }
  char c = text_[pos_];
  // Reads '\0' past the end, so the lookahead below needs no bounds checks.
  auto at = [&](size_t i) { return i < n ? text_[i] : '\0'; };
  if (c == '\n') {
    ++pos_;
    t.type = T_NEWLINE;
    return t;
  }
  if (c == '#' || (c == '/' && at(pos_ + 1) == '/')) {  // a comment runs to the end of the line
    while (pos_ < n && text_[pos_] != '\n') ++pos_;
    // The comment takes its newline with it and stands for one T_NEWLINE, so it still separates
    // statements.
    if (pos_ < n) ++pos_;
    t.type = T_NEWLINE;
    return t;
  }
  if (is_digit(c) || (c == '.' && is_digit(at(pos_ + 1)))) {
    size_t b = pos_;
    while (is_digit(at(pos_))) ++pos_;
    if (at(pos_) == '.') {
      ++pos_;
      while (is_digit(at(pos_))) ++pos_;
    }
    if (at(pos_) == 'e' || at(pos_) == 'E') {
      size_t e = pos_ + 1;
      if (at(e) == '+' || at(e) == '-') ++e;
      // An exponent counts only if a digit follows: `2e+3` is 2000, while `2e` is the number 2
      // followed by the name `e`.
      if (is_digit(at(e))) {
        pos_ = e;
        while (is_digit(at(pos_))) ++pos_;
      }
    }
    // The copy gives read_number a terminated string, which a view into the text is not.
    std::string digits(text_.substr(b, pos_ - b));
    t.type = T_NUMBER;
    t.number = static_cast<float>(read_number(digits.c_str(), nullptr));
    return t;
  }
  if (is_letter(c) || c == '_' || c == '$') {
    // '$' is accepted only as the first character of a name.
    size_t b = pos_++;
    while (is_letter(at(pos_)) || is_digit(at(pos_)) || at(pos_) == '_') ++pos_;
    if (pos_ - b > FL_EXPR_MAX_NAME) {
      t.type = T_ERROR;
      t.error = FL_OVERFLOW;
      return t;
    }
    t.type = T_NAME;
    t.name = text_.substr(b, pos_ - b);
    return t;
  }
  if (c == '"') {
    ++pos_;
    t.type = T_STRING;
    for (;;) {
      if (pos_ >= n) {
        t.type = T_ERROR;
        t.error = FL_UNTERMINATED;
        return t;
      }
      char s = text_[pos_++];
      if (s == '"') return t;
      if (s == '\\') {
        if (pos_ >= n) continue;  // reported as unterminated on the next turn
        s = text_[pos_++];
        // Any other escaped character stands for itself, which is how a quote or a backslash gets
        // into a string.
        if (s == 'n') s = '\n';
        if (s == 't') s = '\t';
      }
      // Tested before appending, so exactly 4095 characters are accepted and one more fails.
      if (t.text.size() == max_string) {
        t.type = T_ERROR;
        t.error = FL_STRING_TOO_LONG;
        return t;
      }
      t.text.push_back(s);
    }
  }
  for (const auto &o : operators) {
    size_t len = o.text[1] ? 2 : 1;
    // Near the end of the text compare sees fewer characters, so a final `*` does not match `**`
    // and goes on to the single-character entry.
    if (text_.compare(pos_, len, o.text, len) == 0) {
      pos_ += len;
      t.type = o.type;
      return t;
    }
  }
  // Steps over the character so that the scanner always moves forward.
  ++pos_;
  t.type = T_BAD;
  return t;
}

}  // namespace fl_expr_detail
