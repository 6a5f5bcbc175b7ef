// One-pass compiler of expression texts: recursive descent by precedence, emitting stack-machine code and
// computing each construct's value as far as it is known while compiling (for `const`).
#include <algorithm>
#include <climits>
#include <cstring>

#include "expr_internal.h"
#include "expr_lex.h"
#include "flib/error.h"

namespace fl_expr_detail {
namespace {

// Turns expression text into stack-machine code in one pass, without building a tree. Each grammar
// level reads from cur_, appends words to out_ and returns a compile-time value that matters only
// inside `const`. Tighter-binding levels run first, so operands are emitted before their operator.
// A construct leaves exactly one value on the run-time stack, and statements and loops count on
// that when they drop values. Forward jumps are emitted with a blank target and patched once it is
// known. Errors throw compile_error, which compile() turns into a code, a position and empty
// output.
struct compile_error {
  int code;
  int position;
};

bool is_assignment(token_type t) {
  return t == T_ASSIGN || t == T_ADD_ASSIGN || t == T_SUB_ASSIGN || t == T_MUL_ASSIGN || t == T_DIV_ASSIGN ||
         t == T_INC || t == T_DEC;
}

bool truth(float v) {
  return v != 0;
}

class parser {
 public:
  parser(std::string_view text, std::vector<word> &out, size_t limit)
      : lex_(text), out_(out), limit_(limit) {}

  void program() {
    advance();
    statements(false);
    emit(OP_RETURN);
  }

 private:
  lexer lex_;
  token cur_;
  std::vector<word> &out_;
  size_t limit_;
  int depth_ = 0;
  int const_depth_ = 0;  // inside the expression of a `const` definition

  [[noreturn]] void fail(int code, const token &t) {
    // Positions are 1-based, so a token starting at offset 0 is reported at 1; the clamp to
    // INT_MAX - 1 keeps the added 1 from overflowing.
    throw compile_error{code, static_cast<int>(std::min<size_t>(t.start, INT_MAX - 1)) + 1};
  }

  void advance() {
    cur_ = lex_.next();
    // Scanner errors end the compile here with their own code, so the grammar never meets T_ERROR.
    // T_BAD does pass, and is refused by whichever rule meets it.
    if (cur_.type == T_ERROR) fail(cur_.error, cur_);
  }
  void skip_newlines() {
    while (cur_.type == T_NEWLINE) advance();
  }
  bool at_keyword(keyword_id id) {
    if (cur_.type != T_NAME) return false;
    // Uses find, not find_or_make, so that looking ahead for a keyword adds no variable to the
    // table.
    entry *e = find(cur_.name);
    return e && e->what == kind::keyword && e->index == id;
  }

  // Nesting guard: every recursive path of the grammar passes through a primary or a conditional.
  struct nest {
    parser &p;
    explicit nest(parser &owner) : p(owner) {
      // A bracket pair costs two levels, one in primary and one in conditional: `1` reaches depth
      // 2 and `(1)` depth 4. When this throws, the destructor does not run, which does not matter
      // because the parser is discarded with the compile.
      if (++p.depth_ > FL_EXPR_MAX_DEPTH) p.fail(FL_OVERFLOW, p.cur_);
    }
    ~nest() { --p.depth_; }
  };

  size_t here() const { return out_.size(); }
  void emit_word(word w) {
    // The limit counts operands and text as well as operations, and code that a `const` later
    // discards must fit too.
    if (out_.size() >= limit_) fail(FL_OVERFLOW, cur_);
    out_.push_back(w);
  }
  void emit(uint32_t u) { emit_word(word{.u = u}); }
  void emit(uint32_t u, uint32_t operand) {
    emit(u);
    emit(operand);
  }
  void emit_push(float f) {
    emit(OP_PUSH);
    emit_word(word{.f = f});
  }
  // Returns the index of the blank operand for patch(). An index is kept, not a pointer, because
  // out_ may reallocate as it grows.
  size_t emit_jump(op o) {
    emit(o, 0);
    return here() - 1;
  }
  // Targets are absolute word indexes from the start of the code.
  void patch(size_t at, size_t target) { out_[at].u = static_cast<uint32_t>(target); }
  void emit_text(op o, const std::string &s) {
    emit(o, static_cast<uint32_t>(s.size()));
    for (size_t i = 0; i < s.size(); i += 4) {
      // Text is packed four bytes to a word, with zeros filling the last one: "hello" gives the
      // length 5 and two words, the second holding one byte of text. The machine skips the same (5
      // + 3) / 4 = 2 words.
      word w{.u = 0};
      std::memcpy(&w.u, s.data() + i, std::min<size_t>(4, s.size() - i));
      emit_word(w);
    }
  }
  void non_constant(const token &t) {
    if (const_depth_ > 0) fail(FL_NON_CONSTANT, t);
  }

  // Statements separated by ';' or newlines, up to the end of the text or a closing bracket; the value
  // is the last statement's (0 when there is none).
  float statements(bool in_block) {
    bool have = false;
    float v = 0;
    for (;;) {
      if (cur_.type == T_SEMI || cur_.type == T_NEWLINE) {
        advance();
        continue;
      }
      if (cur_.type == T_END) {
        if (in_block) fail(FL_SYNTAX, cur_);
        break;
      }
      if (cur_.type == T_RPAREN) {
        if (!in_block) fail(FL_UNBALANCED, cur_);
        break;
      }
      // The previous value is dropped only once another statement is sure to follow, so `1; 2;`
      // becomes push 1, drop, push 2, and the final ';' does not lose the 2.
      if (have) emit(OP_DROP);
      v = sequence();
      have = true;
      if (cur_.type != T_SEMI && cur_.type != T_NEWLINE && cur_.type != T_END && cur_.type != T_RPAREN)
        fail(FL_SYNTAX, cur_);
    }
    // An empty text or `()` must still leave one value for OP_RETURN or the enclosing expression.
    if (!have) emit_push(0);
    return have ? v : 0;
  }

  float sequence() {
    float v = conditional();
    while (cur_.type == T_COMMA) {
      advance();
      emit(OP_DROP);
      v = conditional();
    }
    return v;
  }

  float conditional() {
    nest guard(*this);
    float c = logic();
    if (cur_.type != T_QUESTION) return c;
    advance();
    size_t to_else = emit_jump(OP_JUMP_ZERO);
    // The middle part is a conditional, not a sequence, so `c ? a, b : d` fails with
    // FL_MISSING_COLON unless the comma stands in brackets.
    float a = conditional();
    skip_newlines();
    if (cur_.type != T_COLON) fail(FL_MISSING_COLON, cur_);
    advance();
    size_t to_end = emit_jump(OP_JUMP);
    patch(to_else, here());
    // Recursing on the right groups `a ? b : c ? d : e` as `a ? b : (c ? d : e)`.
    float b = conditional();
    patch(to_end, here());
    return truth(c) ? a : b;
  }

  // Comparisons and the logical operators share one level, left to right.
  float logic() {
    struct row {
      token_type t;
      op o;
    };
    static constexpr row comparisons[] = {{T_EQ, OP_EQ}, {T_NE, OP_NE}, {T_LT, OP_LT},
                                          {T_GT, OP_GT}, {T_LE, OP_LE}, {T_GE, OP_GE}};
    // Because the level is shared, `0 && 5 < 3` means `(0 && 5) < 3`: the left part gives 0, and 0
    // < 3 gives 1.
    float v = additive();
    for (;;) {
      token_type t = cur_.type;
      if (t == T_AND || t == T_OR) {
        advance();
        // At run time the right operand is skipped when the left one decides. The jump lands after
        // OP_BOOL, since the skip operation has already left 0 or 1 on the stack.
        size_t skip = emit_jump(t == T_AND ? OP_AND_SKIP : OP_OR_SKIP);
        float r = additive();
        emit(OP_BOOL);
        patch(skip, here());
        v = t == T_AND ? (truth(v) && truth(r)) : (truth(v) || truth(r));
        continue;
      }
      const row *found = nullptr;
      for (const auto &c : comparisons)
        if (c.t == t) found = &c;
      if (!found) return v;
      advance();
      float r = additive();
      emit(found->o);
      switch (found->o) {
        case OP_EQ:
          v = v == r;
          break;
        case OP_NE:
          v = v != r;
          break;
        case OP_LT:
          v = v < r;
          break;
        case OP_GT:
          v = v > r;
          break;
        case OP_LE:
          v = v <= r;
          break;
        default:
          v = v >= r;
          break;
      }
    }
  }

  float additive() {
    float v = multiplicative();
    while (cur_.type == T_PLUS || cur_.type == T_MINUS) {
      bool plus = cur_.type == T_PLUS;
      advance();
      float r = multiplicative();
      emit(plus ? OP_ADD : OP_SUB);
      v = plus ? v + r : v - r;
    }
    return v;
  }

  float multiplicative() {
    float v = power_level();
    while (cur_.type == T_STAR || cur_.type == T_SLASH) {
      // The operator is kept so that a division by zero is reported at the '/' and not at the
      // token after the divisor.
      token o = cur_;
      advance();
      float r = power_level();
      if (o.type == T_STAR) {
        emit(OP_MUL);
        v *= r;
      } else {
        if (r == 0 && const_depth_ > 0) fail(FL_DIVIDE_BY_ZERO, o);
        emit(OP_DIV);
        // Outside `const` a zero divisor may just be a variable's present value, so it is no error
        // yet; OP_DIV tests the real divisor at run time.
        v = r == 0 ? 0 : v / r;
      }
    }
    return v;
  }

  float power_level() {
    float v = primary();
    // The loop groups to the left: `2 ** 3 ** 2` is 8 ** 2 = 64. Signs are handled inside primary,
    // so `-2 ** 2` negates the 2 before raising it.
    while (cur_.type == T_POW) {
      advance();
      float r = primary();
      emit(OP_POW);
      int ignored = 0;
      v = power(v, r, &ignored);
    }
    return v;
  }

  float primary() {
    nest guard(*this);
    // Newlines are skipped where an operand is due, so a line may end in an operator. A newline
    // after a complete operand is left in place to end the statement.
    skip_newlines();
    token t = cur_;
    float v = 0;
    switch (t.type) {
      case T_NUMBER:
        advance();
        emit_push(t.number);
        v = t.number;
        break;
      case T_LPAREN:
        advance();
        // statements(true) returns only at a T_RPAREN, which the next advance consumes. The
        // scanner gives '{' and '}' the same types as '(' and ')', so blocks and bracketed
        // expressions are one construct.
        v = statements(true);
        advance();  // the closing bracket
        break;
      case T_PLUS:
        advance();
        v = primary();
        break;
      case T_MINUS:
        advance();
        v = -primary();
        emit(OP_NEG);
        break;
      case T_NOT:
        advance();
        v = !truth(primary());
        emit(OP_NOT);
        break;
      case T_NAME:
        v = named();
        break;
      case T_RPAREN:
        fail(FL_UNBALANCED, t);
      case T_ASSIGN:
        fail(FL_ILLEGAL_ASSIGN, t);
      default:
        fail(FL_SYNTAX, t);
    }
    // named() has already consumed a variable's own assignment, so an operator still standing here
    // has no target, as in `3 = 4` or `(a) = 1`.
    if (is_assignment(cur_.type)) fail(FL_ILLEGAL_ASSIGN, cur_);
    return v;
  }

  // A name where a primary is due: keyword statement, function call, constant or variable.
  float named() {
    token t = cur_;
    // The reference stays valid while nested expressions add names, because entries keep their
    // addresses. An unknown name becomes a variable here and remains in the table even if the
    // compile fails later.
    entry &e = find_or_make(t.name);
    switch (e.what) {
      case kind::keyword:
        return keyword_statement(static_cast<keyword_id>(e.index), t);
      case kind::builtin:
        return call_builtin(e, t);
      case kind::any_arity:
        return call_host(e, t);
      case kind::curve_cache:
      case kind::constant:
        if (e.what == kind::curve_cache) non_constant(t);
        advance();
        // Constants are loaded from the table at run time, not inlined, so a later `const` of the
        // same name changes what already compiled code reads.
        emit(OP_LOAD, e.number);
        if (is_assignment(cur_.type)) fail(FL_ILLEGAL_ASSIGN, cur_);
        return e.value;
      case kind::variable:
        break;
    }
    non_constant(t);
    advance();
    struct row {
      token_type t;
      op o;
      bool operand;
    };
    static constexpr row assignments[] = {
        {T_ASSIGN, OP_STORE, true},         {T_ADD_ASSIGN, OP_ADD_STORE, true},
        {T_SUB_ASSIGN, OP_SUB_STORE, true}, {T_MUL_ASSIGN, OP_MUL_STORE, true},
        {T_DIV_ASSIGN, OP_DIV_STORE, true}, {T_INC, OP_POST_INC, false},
        {T_DEC, OP_POST_DEC, false},
    };
    for (const auto &a : assignments) {
      if (cur_.type != a.t) continue;
      advance();
      // Assignment is parsed where an operand is due and takes a whole conditional as its value:
      // `2 * a = 3 + 4` stores 7 in a and yields 14. The same recursion makes `a = b = 1` work.
      if (a.operand) conditional();
      emit(a.o, e.number);
      if (is_assignment(cur_.type)) fail(FL_ILLEGAL_ASSIGN, cur_);
      // The 0 stands for an unknown value; it cannot reach a constant, because non_constant has
      // already refused variables inside `const`.
      return 0;
    }
    emit(OP_LOAD, e.number);
    return e.value;
  }

  // Arguments of a fixed-count function: ')' too early is 270, a missing separator 269, extra ones 261.
  void fixed_arguments(int count) {
    for (int i = 0; i < count; ++i) {
      skip_newlines();
      if (cur_.type == T_RPAREN) fail(FL_ARG_COUNT, cur_);
      // Arguments are conditionals because a comma here separates them; the comma operator needs
      // brackets of its own. '@' serves as a separator too.
      conditional();
      skip_newlines();
      if (i + 1 < count) {
        if (cur_.type != T_COMMA && cur_.type != T_AT) fail(FL_MISSING_COMMA, cur_);
        advance();
      }
    }
    skip_newlines();
    if (cur_.type != T_RPAREN) fail(FL_SYNTAX, cur_);
    advance();
  }

  void open_call() {
    advance();  // the name
    // Newlines are not skipped before this test, so the bracket must stand on the same line as the
    // name.
    if (cur_.type != T_LPAREN) fail(FL_MISSING_PAREN, cur_);
    advance();
  }

  float call_builtin(const entry &e, const token &name) {
    non_constant(name);
    open_call();
    const builtin &b = builtins[e.index];
    bool is_echo = std::strcmp(b.name, "echo") == 0, is_curve = std::strcmp(b.name, "curve") == 0;
    if (is_echo || is_curve) {
      skip_newlines();
      if (cur_.type == T_STRING) {
        // Copied first, because advance() overwrites cur_.
        std::string text = cur_.text;
        advance();
        skip_newlines();
        if (cur_.type != T_RPAREN) fail(FL_SYNTAX, cur_);
        advance();
        emit_text(is_echo ? OP_ECHO : OP_CURVE, text);
        return 0;
      }
      if (is_curve && cur_.type != T_RPAREN) fail(FL_SYNTAX, cur_);  // a curve is named by a literal only
    }
    // `echo` with a number arrives here as well. The argument values stay on the stack, the first
    // one deepest, and the machine finds them by their count.
    fixed_arguments(b.arity);
    emit(OP_CALL, static_cast<uint32_t>(e.index));
    emit(static_cast<uint32_t>(b.arity));
    return 0;
  }

  float call_host(const entry &e, const token &name) {
    non_constant(name);
    open_call();
    int argc = 0;
    if (e.arity >= 0) {
      fixed_arguments(e.arity);
      argc = e.arity;
    } else {
      skip_newlines();
      // The count is known only after parsing, so it goes into the code as an operand: `f()` gives
      // 0 and `f(1, 2)` gives 2.
      while (cur_.type != T_RPAREN) {
        conditional();
        ++argc;
        skip_newlines();
        if (cur_.type == T_COMMA || cur_.type == T_AT) {
          advance();
          continue;
        }
        if (cur_.type != T_RPAREN) fail(FL_MISSING_COMMA, cur_);
      }
      advance();
    }
    emit(OP_CALL_HOST, e.number);
    emit(static_cast<uint32_t>(argc));
    return 0;
  }

  // A statement body: an empty one (a lone ';') has the value 0 and leaves the ';' to end the statement.
  float body() {
    skip_newlines();
    if (cur_.type == T_SEMI) {
      emit_push(0);
      return 0;
    }
    return sequence();
  }

  float keyword_statement(keyword_id id, const token &t) {
    switch (id) {
      // Handled ahead of the non_constant check, so `const a = const b = 2` compiles. That nesting
      // is why const_depth_ is a count and not a flag: it goes to 2 for b and back to 1 for the
      // rest of a.
      case KW_CONST:
        return const_definition();
      case KW_ELSE:
        fail(FL_ELSE_WITHOUT_IF, t);
      case KW_FOREACH:
        fail(FL_NOT_IMPLEMENTED, t);
      default:
        break;
    }
    non_constant(t);
    advance();
    switch (id) {
      case KW_IF:
        if_statement();
        break;
      case KW_WHILE:
        while_statement();
        break;
      case KW_DO:
        do_statement();
        break;
      case KW_FOR:
        for_statement();
        break;
      default:
        repeat_statement();
        break;
    }
    return 0;
  }

  void if_statement() {
    // Brackets are not part of the `if` syntax, so the condition runs as far as an expression can:
    // `if (a) -b` takes `(a) - b` as the condition.
    sequence();
    // This jump pops the condition, so each path reaches the end with one value: the body's, the
    // `else` body's or the pushed 0.
    size_t to_else = emit_jump(OP_JUMP_ZERO);
    body();
    size_t to_end = emit_jump(OP_JUMP);
    patch(to_else, here());
    // `else` may stand on a following line; when it does not come, the newlines are left as they were.
    size_t mark = lex_.position();
    token saved = cur_;
    skip_newlines();
    if (at_keyword(KW_ELSE)) {
      advance();
      body();
    } else {
      // The scanner position and the current token belong together, so both go back. Otherwise the
      // newline that ends the `if` would be lost and a statement on the next line would fail as
      // unseparated. A ';' is not skipped, so in `if a b; else c` the `else` is refused.
      lex_.rewind(mark);
      cur_ = saved;
      emit_push(0);
    }
    patch(to_end, here());
  }

  void while_statement() {
    size_t top = here();
    sequence();
    size_t to_end = emit_jump(OP_JUMP_ZERO);
    body();
    // Without this drop the stack would grow by one word on each turn.
    emit(OP_DROP);
    emit(OP_JUMP, static_cast<uint32_t>(top));
    patch(to_end, here());
    emit_push(0);
  }

  void do_statement() {
    size_t top = here();
    body();
    emit(OP_DROP);
    skip_newlines();
    // Only newlines may stand between the body and `while`; a ';' there fails.
    if (!at_keyword(KW_WHILE)) fail(FL_DO_WITHOUT_WHILE, cur_);
    advance();
    sequence();
    emit(OP_JUMP_NONZERO, static_cast<uint32_t>(top));
    emit_push(0);
  }

  void for_statement() {
    skip_newlines();
    if (cur_.type != T_LPAREN) fail(FL_SYNTAX, cur_);
    advance();
    // Compiles one part of the header up to its end token and tells whether it was present, since
    // only a present part leaves a value to drop or test.
    auto part = [&](token_type end) {
      skip_newlines();
      bool present = cur_.type != end;
      if (present) sequence();
      skip_newlines();
      if (cur_.type != end) fail(FL_SYNTAX, cur_);
      advance();
      return present;
    };
    if (part(T_SEMI)) emit(OP_DROP);
    size_t test = here();
    // 0 can mean "no condition" because a real operand index is at least 1, its operation standing
    // before it.
    size_t to_end = 0;
    if (part(T_SEMI)) to_end = emit_jump(OP_JUMP_ZERO);
    // The step is compiled here but runs after the body: jump over it now, come back to it after the body.
    size_t to_body = emit_jump(OP_JUMP);
    size_t step = here();
    if (part(T_RPAREN)) emit(OP_DROP);
    // The code lies in the order start, test, jump to body, step, jump to test, body, jump to
    // step. Each turn therefore runs test, body, step, although the step was compiled before the
    // body.
    emit(OP_JUMP, static_cast<uint32_t>(test));
    patch(to_body, here());
    body();
    emit(OP_DROP);
    emit(OP_JUMP, static_cast<uint32_t>(step));
    if (to_end) patch(to_end, here());
    emit_push(0);
  }

  void repeat_statement() {
    sequence();
    emit(OP_REPEAT_START);
    size_t top = here();
    // At this point the stack holds the counter and, above it, the last value. OP_REPEAT_NEXT
    // either leaves the loop or drops that value, so the body's new value takes its place and the
    // depth stays the same.
    size_t to_end = emit_jump(OP_REPEAT_NEXT);
    body();
    emit(OP_JUMP, static_cast<uint32_t>(top));
    patch(to_end, here());
    // Removes the spent counter, leaving the last body's value, or 0 when the body never ran.
    emit(OP_NIP);
  }

  float const_definition() {
    advance();
    if (cur_.type != T_NAME) fail(FL_CONST_NAME, cur_);
    entry &e = find_or_make(cur_.name);
    // Keywords, functions and curve caches cannot be redefined; an existing constant can.
    if (e.what != kind::variable && e.what != kind::constant) fail(FL_CONST_NAME, cur_);
    advance();
    switch (cur_.type) {
      case T_ASSIGN: {
        advance();
        // Everything emitted after this mark is cut off again. Jumps inside the definition point
        // only within it, and pending outer ones lie before the mark, so no patch is left pointing
        // at removed words.
        size_t mark = here();
        ++const_depth_;
        float v = conditional();
        --const_depth_;
        out_.resize(mark);  // the definition's code only yields the value
        // The definition takes effect while compiling, even in a branch that never runs, and is
        // not undone if the compile fails further on.
        e.what = kind::constant;
        e.value = v;
        break;
      }
      case T_ADD_ASSIGN:
      case T_SUB_ASSIGN:
      case T_MUL_ASSIGN:
      case T_DIV_ASSIGN:
      case T_INC:
      case T_DEC:
      case T_LBRACKET:
        fail(FL_CONST_OPERATION, cur_);
      default:
        // `const x` without a value freezes the present one, which is 0 for a new name.
        e.what = kind::constant;
        break;
    }
    emit_push(e.value);
    return e.value;
  }
};

}  // namespace

// On failure out is left empty, so no partial code can be run, and the code goes to both the
// expression error state and fl_set_error. Only compile_error is caught; other exceptions, such as
// a failed allocation, pass to the caller.
int compile(std::string_view text, std::vector<word> &out, size_t limit) {
  clear_error();
  out.clear();
  try {
    parser(text, out, limit).program();
  } catch (const compile_error &e) {
    out.clear();
    set_error(e.code, e.position);
    fl_set_error(e.code);
    return e.code;
  }
  return 0;
}

}  // namespace fl_expr_detail
