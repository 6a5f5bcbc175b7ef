// Shared pieces of the expression language: code words, operations, the symbol table and the error state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "flib/expr.h"

namespace fl_expr_detail {

// One word of code or of the stack: an operation, an inline operand, or a float value.
union word {
  uint32_t u;
  int32_t i;
  float f;
};

enum op : uint32_t {
  OP_PUSH = 1,   // float follows
  OP_LOAD,       // entry follows
  OP_STORE,      // entry follows; the value stays on the stack
  OP_ADD_STORE,  // entry follows
  OP_SUB_STORE,
  OP_MUL_STORE,
  OP_DIV_STORE,
  OP_POST_INC,  // entry follows; pushes the old value
  OP_POST_DEC,
  OP_ADD,
  OP_SUB,
  OP_MUL,
  OP_DIV,
  OP_POW,
  OP_NEG,
  OP_NOT,
  OP_BOOL,  // top becomes 1 or 0
  OP_EQ,
  OP_NE,
  OP_LT,
  OP_GT,
  OP_LE,
  OP_GE,
  OP_AND_SKIP,      // target follows: a false top becomes 0 and jumps, else it is dropped
  OP_OR_SKIP,       // target follows: a true top becomes 1 and jumps, else it is dropped
  OP_JUMP,          // target follows
  OP_JUMP_ZERO,     // target follows; pops
  OP_JUMP_NONZERO,  // target follows; pops
  OP_CALL,          // built-in index and argument count follow
  OP_CALL_HOST,     // entry and argument count follow
  OP_ECHO,          // byte length and the text follow
  OP_CURVE,         // byte length and the text follow
  OP_REPEAT_START,  // the count becomes a counter slot, then a value slot of 0
  OP_REPEAT_NEXT,   // target follows: jumps out when the counter is spent, else counts down and drops the
                    // value
  OP_NIP,           // drops the word under the top
  OP_DROP,
  OP_RETURN,
};

enum class kind : uint8_t { variable, constant, builtin, any_arity, keyword, curve_cache };

enum keyword_id : int { KW_CONST, KW_IF, KW_ELSE, KW_WHILE, KW_DO, KW_FOR, KW_FOREACH, KW_REPEAT };

struct entry {
  std::string name;
  uint32_t number = 0;  // its place in the table, as code refers to it
  kind what = kind::variable;
  float value = 0;
  int index = 0;  // built-in index or keyword id
  int arity = 0;  // argument count of a function, -1 for any
  fl_expr_host_fn host = nullptr;
  float curve_frame = 0;  // curve cache: the frame the value belongs to
  bool curve_has_frame = false;
};

// The process-wide table: hashed buckets of chained entries; entries are never removed, so their numbers
// (used in code) and their addresses (given to the host) stay valid.
uint32_t bucket_of(std::string_view name);
entry *find(std::string_view name);
entry &find_or_make(std::string_view name);  // unknown names become variables with value 0
entry &at(uint32_t number);
float frame_value();  // the variable `frame`

// Built-in functions with a fixed argument count, called directly through the code.
struct builtin {
  const char *name;
  int arity;
  float (*fn)(const float *args, int *error);  // *error set to 257 by a power of a negative base
};
extern const builtin builtins[];
extern const int builtin_count;
float power(float a, float b, int *error);
float linear(int argc, const float *argv);
float curve(std::string_view name);

// The 4.3BSD additive feedback generator (degree 31, separation 3).
void random_seed(uint32_t seed);
uint32_t random_draw();

// strtod in the C locale, whatever locale the host has set.
double read_number(const char *text, char **end);

// Expression error state.
void set_error(int code, int position);
void clear_error();

// The work area: a caller that finds it in use (a host function that evaluates during a run) gets a
// private one of the same size.
class work_area {
 public:
  work_area();
  ~work_area();
  work_area(const work_area &) = delete;
  work_area &operator=(const work_area &) = delete;
  word *data() { return words_; }

 private:
  word *words_;
  std::unique_ptr<word[]> own_;
};

// Compiles the text into out (at most limit words). Returns 0 or the error code (the error state is set).
int compile(std::string_view text, std::vector<word> &out, size_t limit);
// Runs code on the stack given. Returns 0 or the error code (the error state is set).
int run(const word *code, word *stack, size_t stack_words, float *value);

}  // namespace fl_expr_detail

struct fl_expr_program {
  std::vector<fl_expr_detail::word> code;
};
