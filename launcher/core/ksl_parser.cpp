// The command language's tokenizer and statement parser.
#include "ksl_parser.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Turns command text into a tree of statements and prints such a tree back as text. The lexer cuts
// tokens on demand; the recursive-descent parser looks at one token at a time, builds statements
// and expressions from it, and stops at the first error. A command is written either as words
// after its name or as a bracketed argument list, and the tree records which, so printing can
// restore that form. Names are checked for spelling only, so an unknown command still parses. The
// completeness check uses the lexer alone, without the grammar.
enum class Tok {
  kWord,
  kFlag,
  kString,
  kNumber,
  kVar,
  kLParen,
  kRParen,
  kComma,
  kSemi,
  kAssign,
  kBackquote,
  kLBrace,
  kRBrace,
  kEnd
};

// The number is filled only for kNumber. The line is the one where the token starts, so a string
// that spans lines is placed at its opening quote.
struct Token {
  Tok kind = Tok::kEnd;
  std::string text;
  TkslValue number;
  int line = 1;
};

// Nested calls, backquotes and arrays deeper than this are refused (no text can exhaust the stack).
constexpr int kMaxNesting = 64;

bool is_punct(char c) {
  // strchr also finds the terminating NUL of its list, so without the first test a NUL character
  // in the text would count as punctuation.
  return c != '\0' && strchr(";\"(),=`{}$", c) != nullptr;
}
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident(char c) {
  return is_ident_start(c) || (c >= '0' && c <= '9');
}

// A whole word that reads as a number: [+-]digits[.digits][e[+-]digits] or [+-].digits...
bool read_number(const std::string &w, TkslValue &out) {
  if (w.empty()) return false;
  size_t i = 0;
  if (w[i] == '+' || w[i] == '-') ++i;
  size_t digits = 0;
  bool is_float = false;
  while (i < w.size() && isdigit(static_cast<unsigned char>(w[i]))) ++i, ++digits;
  if (i < w.size() && w[i] == '.') {
    is_float = true;
    ++i;
    while (i < w.size() && isdigit(static_cast<unsigned char>(w[i]))) ++i, ++digits;
  }
  // Digits are counted on both sides of the point, so "5." and ".5" are numbers while "." and "-"
  // are not.
  if (digits == 0) return false;
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    size_t j = i + 1;
    if (j < w.size() && (w[j] == '+' || w[j] == '-')) ++j;
    size_t e = 0;
    while (j < w.size() && isdigit(static_cast<unsigned char>(w[j]))) ++j, ++e;
    // An exponent without digits, as in "1e" or "1e+", makes the whole text a word, not the number
    // 1 with something after it.
    if (e == 0) return false;
    is_float = true;
    i = j;
  }
  if (i != w.size()) return false;
  if (!is_float) {
    errno = 0;
    long long v = strtoll(w.c_str(), nullptr, 10);
    // An integer too large for long long becomes a float instead of being clamped:
    // 9223372036854775807 stays an integer, 9223372036854775808 goes on to strtod.
    if (errno != ERANGE) {
      out = TkslValue::integer(v);
      return true;
    }
  }
  out = TkslValue::number(strtod(w.c_str(), nullptr));
  return true;
}

// Reads the text once from front to back, one token a call. It holds only a view, so the text must
// outlive the lexer; the tokens own their strings. At the end of the text each further call gives
// kEnd again.
class Lexer {
 public:
  Lexer(std::string_view text, int line) : t_(text), line_(line) {}

  // False with the error set when the text cannot be cut into tokens.
  bool next(Token &tok, KslParseError &err) {
    skip_blanks();
    if (failed_) {
      err = {line_, "Unterminated comment."};
      return false;
    }
    tok = Token{};
    tok.line = line_;
    if (p_ >= t_.size()) return tok.kind = Tok::kEnd, true;
    char c = t_[p_];
    static const std::pair<char, Tok> puncts[] = {
        {'(', Tok::kLParen}, {')', Tok::kRParen},    {',', Tok::kComma},  {';', Tok::kSemi},
        {'=', Tok::kAssign}, {'`', Tok::kBackquote}, {'{', Tok::kLBrace}, {'}', Tok::kRBrace}};
    for (auto &[ch, kind] : puncts)
      if (c == ch) {
        ++p_;
        tok.kind = kind;
        tok.text = std::string(1, c);
        return true;
      }
    if (c == '"') return read_string(tok, err);
    if (c == '$') {
      size_t s = ++p_;
      while (p_ < t_.size() && is_ident(t_[p_])) ++p_;
      // The first test also guards the second: at the very end of the text t_[s] would be out of
      // range. "$1" is refused because a digit cannot start a name.
      if (p_ == s || !is_ident_start(t_[s])) {
        err = {line_, "A variable name must follow \"$\"."};
        return false;
      }
      tok.kind = Tok::kVar;
      tok.text = std::string(t_.substr(s, p_ - s));
      return true;
    }
    size_t s = p_;
    while (p_ < t_.size() && !is_space(t_[p_]) && !is_punct(t_[p_])) {
      // A comment may follow a word without a blank: "a//b" gives the word "a". A single slash
      // stays inside, so "a/b" is one word.
      if (t_[p_] == '/' && p_ + 1 < t_.size() && (t_[p_ + 1] == '/' || t_[p_ + 1] == '*')) break;
      ++p_;
    }
    if (p_ == s) {
      err = {line_, "Unexpected character."};
      return false;
    }
    tok.text = std::string(t_.substr(s, p_ - s));
    // Numbers are tried before flags, so "-5" is a number and "-q" a flag. A lone "-" is neither
    // and stays a word.
    if (read_number(tok.text, tok.number))
      tok.kind = Tok::kNumber;
    else if (tok.text.size() > 1 && tok.text[0] == '-' && is_ident_start(tok.text[1]))
      tok.kind = Tok::kFlag;
    else
      tok.kind = Tok::kWord;
    return true;
  }

 private:
  void skip_blanks() {
    for (;;) {
      while (p_ < t_.size() && is_space(t_[p_])) {
        if (t_[p_] == '\n') ++line_;
        ++p_;
      }
      if (p_ + 1 < t_.size() && t_[p_] == '/' && t_[p_ + 1] == '/') {
        while (p_ < t_.size() && t_[p_] != '\n') ++p_;
        continue;
      }
      if (p_ + 1 < t_.size() && t_[p_] == '/' && t_[p_ + 1] == '*') {
        size_t end = t_.find("*/", p_ + 2);
        if (end == std::string_view::npos) {
          // This function returns nothing, so the flag carries the failure to next(). The line
          // count has not moved past the opening of the comment, and the error names that line.
          failed_ = true;
          p_ = t_.size();
          return;
        }
        for (size_t i = p_; i < end; ++i)
          if (t_[i] == '\n') ++line_;
        p_ = end + 2;
        continue;
      }
      return;
    }
  }

  bool read_string(Token &tok, KslParseError &err) {
    int start_line = line_;
    ++p_;
    std::string s;
    while (p_ < t_.size() && t_[p_] != '"') {
      char c = t_[p_++];
      if (c == '\n') ++line_;
      // The character after a backslash is consumed here, so an escaped quote cannot end the
      // string. An unlisted escape just loses its backslash: "\q" gives "q".
      if (c == '\\' && p_ < t_.size()) {
        char e = t_[p_++];
        static const std::pair<char, char> escapes[] = {
            {'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'"', '"'}, {'\\', '\\'}};
        c = e;
        for (auto &[from, to] : escapes)
          if (e == from) c = to;
        // An escaped line break was taken as e and missed the count above. It stays in the string.
        if (e == '\n') ++line_;
      }
      s += c;
    }
    if (p_ >= t_.size()) {
      err = {start_line, "Unterminated string."};
      return false;
    }
    ++p_;
    tok.kind = Tok::kString;
    tok.text = std::move(s);
    return true;
  }

  std::string_view t_;
  size_t p_ = 0;
  int line_;
  bool failed_ = false;
};

// In the call form a quoted "-flag" is how a flag is written: name("-q", "x") means name -q "x".
void call_form_flag(KslExpr &e) {
  // A letter or underscore must follow the dash, so a quoted "-5" or "-" remains text.
  if (e.kind == KslExpr::kLiteral && e.literal.kind == TkslValue::kString && e.literal.s.size() > 1 &&
      e.literal.s[0] == '-' && is_ident_start(e.literal.s[1]))
    e.literal.kind = TkslValue::kFlag;
}

// Recursive descent over cur_. Each rule starts with cur_ on its first token and, on success,
// leaves it on the first token after its own; keep this when adding a rule. After a failure, out
// still holds the statements read before the bad one.
class Parser {
 public:
  Parser(std::string_view text, int line) : lex_(text, line) {}

  bool parse(std::vector<KslStatement> &out, KslParseError &err) {
    if (!advance(err)) return false;
    while (cur_.kind != Tok::kEnd) {
      if (cur_.kind == Tok::kSemi) {
        if (!advance(err)) return false;
        continue;
      }
      KslStatement st;
      if (!statement(st, err, 0, Tok::kSemi)) return false;
      if (cur_.kind == Tok::kSemi) {
        if (!advance(err)) return false;
      } else if (cur_.kind != Tok::kEnd) {
        // Word arguments run up to the ";", so this is reached after a closed call or a plain
        // value, as in "f(1) 2" or "$a = 1 2".
        return fail(err, "Expected \";\" after the statement.");
      }
      out.push_back(std::move(st));
    }
    return true;
  }

 private:
  std::vector<KslExpr> words_;  // the words of the top-level statement being read
  bool advance(KslParseError &err) { return lex_.next(cur_, err); }
  bool fail(KslParseError &err, const std::string &msg) {
    err = {cur_.line, msg};
    return false;
  }

  // statement := $var = value | name ( args ) | name words... ; stops before `end` (";" or "`").
  bool statement(KslStatement &st, KslParseError &err, int depth, Tok end) {
    if (depth > kMaxNesting) return fail(err, "Statements are nested too deeply.");
    st.line = cur_.line;
    // Assignment is accepted only at top level. Inside backquotes a leading variable falls through
    // to the command name test and is refused.
    if (cur_.kind == Tok::kVar && end == Tok::kSemi) {
      st.assignTo = cur_.text;
      if (!advance(err)) return false;
      if (cur_.kind != Tok::kAssign) return fail(err, "Expected \"=\" after $" + st.assignTo + ".");
      if (!advance(err)) return false;
      // A bare name after "=" starts a command whose result is assigned, in either form: "$a = f
      // -q" or "$a = f(1)". Other values go through expr() and need no command.
      if (cur_.kind == Tok::kWord && is_ident_start(cur_.text[0])) return command(st, err, depth, end);
      KslExpr e;
      if (!expr(e, err, depth + 1)) return false;
      st.assignValueOnly = true;
      st.args.push_back(std::move(e));
      return true;
    }
    if (cur_.kind != Tok::kWord || !is_ident_start(cur_.text[0]))
      return fail(err, "Expected a command name, found \"" + cur_.text + "\".");
    return command(st, err, depth, end);
  }

  bool command(KslStatement &st, KslParseError &err, int depth, Tok end) {
    st.name = cur_.text;
    // The callers checked only the first character, and a word may hold others such as "." or "-":
    // "a.b" is refused here.
    for (char c : st.name)
      if (!is_ident(c)) return fail(err, "\"" + st.name + "\" is not a command name.");
    if (!advance(err)) return false;
    if (cur_.kind == Tok::kLParen) return call_after_name(st, err, depth);
    // The words gather in a list reused from statement to statement and then move into one block of the
    // right size: a long scene file then costs no chain of growing copies per statement.
    std::vector<KslExpr> nested;
    // A backquoted command is parsed while the outer one is still gathering its words, so only
    // depth 0 may use the shared list; a nested command clearing it would lose the outer
    // arguments.
    std::vector<KslExpr> &args = depth == 0 ? words_ : nested;
    args.clear();
    while (cur_.kind != end && cur_.kind != Tok::kEnd) {
      KslExpr e;
      // Flags and bare words are plain literals in this form only. A bare word does not open a
      // call here, so the "(" in "f g(1)" is an error.
      if (cur_.kind == Tok::kFlag) {
        e.literal = TkslValue::flag(std::move(cur_.text));  // the token is read anew next
        if (!advance(err)) return false;
      } else if (cur_.kind == Tok::kWord) {
        e.literal = TkslValue::text(std::move(cur_.text));
        if (!advance(err)) return false;
      } else if (!expr(e, err, depth + 1)) {
        return false;
      }
      args.push_back(std::move(e));
    }
    st.args.reserve(st.args.size() + args.size());
    for (KslExpr &e : args) st.args.push_back(std::move(e));
    return true;
  }

  // expr := number | "text" | $var | name(args) | `command` | { expr, ... }
  bool expr(KslExpr &e, KslParseError &err, int depth) {
    // The depth goes up by one for each array or call argument level and by two through
    // backquotes, since statement() and the arguments inside it each add one.
    if (depth > kMaxNesting) return fail(err, "Arguments are nested too deeply.");
    switch (cur_.kind) {
      case Tok::kNumber:
        e.literal = std::move(cur_.number);
        return advance(err);
      case Tok::kString:
        e.literal = TkslValue::text(std::move(cur_.text));
        return advance(err);
      case Tok::kVar:
        e.kind = KslExpr::kVariable;
        e.variable = cur_.text;
        return advance(err);
      case Tok::kBackquote: {
        if (!advance(err)) return false;
        auto st = std::make_shared<KslStatement>();
        if (!statement(*st, err, depth + 1, Tok::kBackquote)) return false;
        if (cur_.kind != Tok::kBackquote) return fail(err, "Expected a closing \"`\".");
        e.kind = KslExpr::kCommand;
        e.command = std::move(st);
        return advance(err);
      }
      case Tok::kLBrace: {
        e.kind = KslExpr::kArray;
        if (!advance(err)) return false;
        // The test comes before each item, so "{}" is an empty array and a comma before the
        // closing brace is accepted. A call is stricter: "f(1,)" fails.
        while (cur_.kind != Tok::kRBrace) {
          KslExpr item;
          if (!expr(item, err, depth + 1)) return false;
          e.items.push_back(std::move(item));
          if (cur_.kind == Tok::kComma) {
            if (!advance(err)) return false;
          } else if (cur_.kind != Tok::kRBrace) {
            return fail(err, "Expected \",\" or \"}\" in an array.");
          }
        }
        return advance(err);
      }
      case Tok::kWord:
        // Outside the word form a bare word is valid only as the name of a call, so "{abc}" is
        // refused while "{abc()}" and "{"abc"}" parse.
        if (is_ident_start(cur_.text[0])) {
          auto st = std::make_shared<KslStatement>();
          st->line = cur_.line;
          st->name = cur_.text;
          if (!advance(err)) return false;
          if (cur_.kind != Tok::kLParen) return fail(err, "Expected \"(\" after " + st->name + ".");
          // Re-enter the call form through command() with the name already read.
          return call_after_name(*st, err, depth) && (e.kind = KslExpr::kCommand, e.command = st, true);
        }
        [[fallthrough]];
      default:
        return fail(err,
                    cur_.kind == Tok::kEnd ? "Unexpected end of text." : "Unexpected \"" + cur_.text + "\".");
    }
  }

  // Enters with cur_ on "(" and the name already in st; leaves after ")". Both command() and
  // expr() come here.
  bool call_after_name(KslStatement &st, KslParseError &err, int depth) {
    // Needed for calls from expr(), which has looked only at the first character of the name.
    for (char c : st.name)
      if (!is_ident(c)) return fail(err, "\"" + st.name + "\" is not a command name.");
    st.callForm = true;
    if (!advance(err)) return false;
    if (cur_.kind != Tok::kRParen) {
      for (;;) {
        KslExpr e;
        if (!expr(e, err, depth + 1)) return false;
        call_form_flag(e);
        st.args.push_back(std::move(e));
        if (cur_.kind == Tok::kComma) {
          if (!advance(err)) return false;
          continue;
        }
        if (cur_.kind != Tok::kRParen)
          return fail(err, "Expected \",\" or \")\" in the arguments of " + st.name + ".");
        break;
      }
    }
    return advance(err);
  }

  Lexer lex_;
  Token cur_;
};

std::string expr_source(const KslExpr &e, bool call_form = false) {
  switch (e.kind) {
    case KslExpr::kLiteral:
      // The reverse of call_form_flag(): a flag goes back into quotes, because expr() does not
      // accept a bare one between brackets.
      if (call_form && e.literal.kind == TkslValue::kFlag) return TkslValue::text(e.literal.s).source();
      return e.literal.source();
    case KslExpr::kVariable:
      return "$" + e.variable;
    case KslExpr::kCommand: {
      // statementSource() and this function call each other down the tree. A nested command in
      // word form gets its backquotes back; a call stands by itself.
      std::string s = statementSource(*e.command);
      s.pop_back();  // no ";" inside
      return e.command->callForm ? s : "`" + s + "`";
    }
    case KslExpr::kArray: {
      std::string s = "{";
      for (size_t i = 0; i < e.items.size(); ++i) s += (i ? ", " : "") + expr_source(e.items[i]);
      return s + "}";
    }
  }
  return "";
}

}  // namespace

// New statements are appended to out, which is not cleared first. The text is needed only during
// the call, as the tree owns its strings.
bool parseKsl(std::string_view text, std::vector<KslStatement> &out, KslParseError &error, int first_line) {
  Parser p(text, first_line);
  return p.parse(out, error);
}

std::string statementSource(const KslStatement &s) {
  std::string out;
  if (!s.assignTo.empty()) out = "$" + s.assignTo + " = ";
  // A value-only assignment must hold its value in args[0]; with no argument, at() throws.
  if (s.assignValueOnly) return out + expr_source(s.args.at(0)) + ";";
  out += s.name;
  if (s.callForm) {
    out += "(";
    for (size_t i = 0; i < s.args.size(); ++i) out += (i ? ", " : "") + expr_source(s.args[i], true);
    return out + ");";
  }
  for (auto &a : s.args) out += " " + expr_source(a);
  return out + ";";
}

// An open string or comment makes the lexer fail, which counts as unfinished. For "f(1;" the depth
// is still 1 at the ";", so the answer is false until the bracket closes.
bool kslComplete(std::string_view text) {
  Lexer lex(text, 1);
  Token tok;
  KslParseError err;
  int depth = 0;
  bool in_backquote = false;
  Tok last = Tok::kEnd;
  for (;;) {
    if (!lex.next(tok, err)) return false;
    if (tok.kind == Tok::kEnd) break;
    if (tok.kind == Tok::kLParen || tok.kind == Tok::kLBrace) ++depth;
    if (tok.kind == Tok::kRParen || tok.kind == Tok::kRBrace) --depth;
    if (tok.kind == Tok::kBackquote) in_backquote = !in_backquote;
    last = tok.kind;
  }
  // last is still kEnd only when there was no token at all. A surplus closing bracket gives a
  // negative depth and does not hold the prompt open.
  return last == Tok::kEnd || (last == Tok::kSemi && depth <= 0 && !in_backquote);
}
