// Parsing command-language text into statements (no execution).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command_engine.h"

struct KslStatement;

// One argument as written: a literal, a variable, a nested command (call form or backquotes), or an array.
struct KslExpr {
  enum Kind { kLiteral, kVariable, kCommand, kArray };
  Kind kind = kLiteral;
  TkslValue literal;
  std::string variable;
  std::shared_ptr<KslStatement> command;
  std::vector<KslExpr> items;
};

struct KslStatement {
  int line = 1;
  std::string assignTo;          // "$name = ..." when not empty (the name without "$")
  bool assignValueOnly = false;  // "$a = <expr>": value is args[0], no command
  std::string name;
  bool callForm = false;
  std::vector<KslExpr> args;
};

struct KslParseError {
  int line = 0;
  std::string message;
};

// Parses the whole text; false with the error filled when it is not well formed. first_line numbers the
// text's first line.
bool parseKsl(std::string_view text, std::vector<KslStatement> &out, KslParseError &error,
              int first_line = 1);

// Whether text holds at least one whole statement followed only by blanks and comments, or is only blanks:
// the prompt reads on until this is true.
bool kslComplete(std::string_view text);

// The statement in canonical one-line source form, ending with ";".
std::string statementSource(const KslStatement &s);
