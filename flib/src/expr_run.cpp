// The stack machine that runs compiled expression code.
#include <cmath>
#include <cstdio>
#include <string_view>

#include "expr_internal.h"
#include "flib/error.h"

#include "flib/expr.h"

namespace {
// Runs compiled code on a stack supplied by the caller. The loop in run() fetches an operation,
// reads its operands from the words after it and works on the top of the stack, while variables
// live in the process-wide table and so keep their values between runs. Fatal errors leave through
// stop(); errors from powers and built-in functions are only recorded and the run continues. The
// stack is checked for overflow but not for underflow, so the code must be balanced, as compile()
// emits it.
bool echo_on_stderr = false;
}  // namespace

void fl_expr_echo_to_stderr(bool on) { echo_on_stderr = on; }

namespace fl_expr_detail {
namespace {

FILE *echo_target() { return echo_on_stderr ? stderr : stdout; }

int stop(int code) {
  // The position is -1 because code carries no places in the text.
  set_error(code, -1);
  fl_set_error(code);
  return code;
}

// Returns a view into the code itself and moves pc past the padded words: 8 bytes take two words,
// 9 take three.
std::string_view inline_text(const word *code, size_t &pc) {
  size_t size = code[pc++].u;
  std::string_view text(reinterpret_cast<const char *>(code + pc), size);
  pc += (size + 3) / 4;
  return text;
}

// Bessel functions of high order loop over the order inside libm; they are charged for it, so that the
// operation bound also holds for them.
long bessel_cost(int index, const float *args) {
  std::string_view name = builtins[index].name;
  if (name != "jn" && name != "yn") return 0;
  float n = std::fabs(args[0]);
  if (std::isnan(n)) return 0;
  // The cap is applied before the conversion, so a huge or infinite order never reaches a cast to
  // long that it would not fit.
  return n < static_cast<float>(FL_EXPR_MAX_OPERATIONS) ? static_cast<long>(n) : FL_EXPR_MAX_OPERATIONS;
}

}  // namespace

int run(const word *code, word *stack, size_t stack_words, float *value) {
  clear_error();
  size_t sp = 0;  // index of the top
  // Slot 0 is a base below the first pushed value, so stack_words must be at least 1. With 4
  // words, three pushes fit and the fourth stops the run.
  stack[0].f = 0;
  size_t pc = 0;
  long operations = 0;

#define TOP stack[sp].f
// The argument is evaluated once, before the check, because it may itself advance pc.
#define PUSH(x)                                          \
  do {                                                   \
    float pushed_ = (x);                                 \
    if (sp + 1 >= stack_words) return stop(FL_OVERFLOW); \
    stack[++sp].f = pushed_;                             \
  } while (0)
// The right operand is on top, so b is popped and the result replaces a in place.
#define BINARY(expr)         \
  do {                       \
    float b = stack[sp--].f; \
    float a = TOP;           \
    TOP = (expr);            \
  } while (0)

  for (;;) {
    // The operation bound (see expr.h) stops endless loops with 47 instead of hanging the host.
    if (++operations > FL_EXPR_MAX_OPERATIONS) return stop(FL_BREAK);
    switch (code[pc++].u) {
      case OP_PUSH:
        PUSH(code[pc++].f);
        break;
      case OP_LOAD:
        PUSH(at(code[pc++].u).value);
        break;
      case OP_STORE:
      case OP_ADD_STORE:
      case OP_SUB_STORE:
      case OP_MUL_STORE:
      case OP_DIV_STORE: {
        uint32_t o = code[pc - 1].u;
        entry &e = at(code[pc++].u);
        float v = TOP;
        if (o == OP_ADD_STORE) v = e.value + v;
        if (o == OP_SUB_STORE) v = e.value - v;
        if (o == OP_MUL_STORE) v = e.value * v;
        if (o == OP_DIV_STORE) {
          // Stops before the store, so the variable keeps its old value.
          if (v == 0) return stop(FL_DIVIDE_BY_ZERO);
          v = e.value / v;
        }
        if (e.what == kind::variable) e.value = v;  // a name made constant since compiling stays fixed
        // The computed value is the result of the assignment even when the entry was not changed.
        TOP = v;
        break;
      }
      case OP_POST_INC:
      case OP_POST_DEC: {
        bool inc = code[pc - 1].u == OP_POST_INC;
        entry &e = at(code[pc++].u);
        float old = e.value;
        // Pushed before the update, so a full stack stops the run with the variable unchanged.
        PUSH(old);
        if (e.what == kind::variable) e.value = inc ? old + 1 : old - 1;
        break;
      }
      case OP_ADD:
        BINARY(a + b);
        break;
      case OP_SUB:
        BINARY(a - b);
        break;
      case OP_MUL:
        BINARY(a * b);
        break;
      case OP_DIV:
        if (TOP == 0) return stop(FL_DIVIDE_BY_ZERO);
        BINARY(a / b);
        break;
      case OP_POW: {
        int error = 0;
        BINARY(power(a, b, &error));
        if (error) set_error(error, -1);  // the run goes on with 0 as the power's value
        break;
      }
      case OP_NEG:
        TOP = -TOP;
        break;
      case OP_NOT:
        TOP = TOP == 0 ? 1.0f : 0.0f;
        break;
      case OP_BOOL:
        TOP = TOP != 0 ? 1.0f : 0.0f;
        break;
      case OP_EQ:
        BINARY(a == b ? 1.0f : 0.0f);
        break;
      case OP_NE:
        BINARY(a != b ? 1.0f : 0.0f);
        break;
      case OP_LT:
        BINARY(a < b ? 1.0f : 0.0f);
        break;
      case OP_GT:
        BINARY(a > b ? 1.0f : 0.0f);
        break;
      case OP_LE:
        BINARY(a <= b ? 1.0f : 0.0f);
        break;
      case OP_GE:
        BINARY(a >= b ? 1.0f : 0.0f);
        break;
      case OP_AND_SKIP:
      case OP_OR_SKIP: {
        bool is_and = code[pc - 1].u == OP_AND_SKIP;
        uint32_t target = code[pc++].u;
        bool t = TOP != 0;
        // For && the left side decides when it is false (true != false), for || when it is true
        // (false != true). Otherwise it is dropped and the right operand runs.
        if (is_and != t) {  // decided: false for &&, true for ||
          TOP = t ? 1.0f : 0.0f;
          pc = target;
        } else {
          --sp;
        }
        break;
      }
      case OP_JUMP:
        // No step over the operand is needed, as pc is replaced.
        pc = code[pc].u;
        break;
      case OP_JUMP_ZERO:
      case OP_JUMP_NONZERO: {
        bool want = code[pc - 1].u == OP_JUMP_NONZERO;
        uint32_t target = code[pc++].u;
        // The condition is popped whether or not the jump is taken.
        if ((stack[sp--].f != 0) == want) pc = target;
        break;
      }
      case OP_CALL: {
        int index = static_cast<int>(code[pc++].u);
        int argc = static_cast<int>(code[pc++].u);
        // Arguments lie in call order: with sp 5 and argc 2 they start at slot 4. They stay in
        // place during the call and are removed afterwards.
        const float *args = &stack[sp + 1 - argc].f;
        operations += bessel_cost(index, args);
        if (operations > FL_EXPR_MAX_OPERATIONS) return stop(FL_BREAK);
        float r = 0;
        if (builtins[index].fn) {
          int error = 0;
          r = builtins[index].fn(args, &error);
          if (error) set_error(error, -1);
        } else {  // echo given a number
          fprintf(echo_target(), "%g", static_cast<double>(args[0]));
        }
        sp -= argc;
        PUSH(r);
        break;
      }
      case OP_CALL_HOST: {
        entry &e = at(code[pc++].u);
        int argc = static_cast<int>(code[pc++].u);
        const float *args = &stack[sp + 1 - argc].f;
        // An entry without a host function yields 0.
        float r = e.host ? e.host(argc, args) : 0;
        sp -= argc;
        PUSH(r);
        break;
      }
      case OP_ECHO: {
        std::string_view text = inline_text(code, pc);
        fwrite(text.data(), 1, text.size(), echo_target());
        PUSH(0);
        break;
      }
      case OP_CURVE:
        PUSH(curve(inline_text(code, pc)));
        break;
      case OP_REPEAT_START: {
        float count = TOP;
        int32_t n = 0;  // counts past int32 would outlast the operation bound anyway
        // Fractions are cut off, so 2.9 repeats twice; counts below 1 and NaN give 0. The cap is
        // the largest float that fits in int32_t, which keeps the cast in range.
        if (count >= 1) n = count >= 2147483520.0f ? 2147483520 : static_cast<int32_t>(count);
        // The slot now holds an integer and must not be read as a float until OP_NIP removes it.
        stack[sp].i = n;
        PUSH(0);
        break;
      }
      case OP_REPEAT_NEXT: {
        uint32_t target = code[pc++].u;
        // A count of 2 goes to 1 and then 0, running the body each time; the third visit finds 0
        // and jumps out with the last value still on top.
        if (stack[sp - 1].i <= 0) {
          pc = target;
        } else {
          --stack[sp - 1].i;
          --sp;
        }
        break;
      }
      case OP_NIP:
        stack[sp - 1] = stack[sp];
        --sp;
        break;
      case OP_DROP:
        --sp;
        break;
      case OP_RETURN:
        // The caller may pass null when it does not want the value.
        if (value) *value = TOP;
        return 0;
      default:
        return stop(FL_UNKNOWN_UCODE);
    }
  }
#undef TOP
#undef PUSH
#undef BINARY
}

}  // namespace fl_expr_detail
