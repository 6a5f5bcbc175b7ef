// The expression language's process-wide symbol table, error state and work area, and the host's calls on
// them.
#include <locale.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "expr_internal.h"
#include "flib/error.h"

namespace fl_expr_detail {
namespace {

// Builds one process-wide table of named entries on first use and serves it by name and by number.
// A name hashes, ignoring case, to a bucket of entry numbers, and a number is the entry's index,
// so both routes reach the same object. The host's calls find or create an entry, and those that
// define a name first check its kind. Error state and the shared work area are plain variables
// beside the table.
constexpr uint32_t bucket_count = 4093;
constexpr uint32_t multipliers[16] = {61, 59, 53, 47, 43, 41, 37, 31, 29, 23, 17, 13, 11, 7, 3, 1};

struct constant_def {
  const char *name;
  float value;
};
constexpr constant_def constants[] = {
    {"PI", 3.14159274f},    {"PI2", 1.57079637f}, {"PI4", 0.785398185f}, {"E", 2.71828175f},
    {"SQRT2", 1.41421354f}, {"true", 1},          {"false", 0},
};
constexpr const char *keywords[] = {"const", "if", "else", "while", "do", "for", "foreach", "repeat"};

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct table {
  std::vector<std::vector<uint32_t>> buckets = std::vector<std::vector<uint32_t>>(bucket_count);
  // Held by pointer so that an entry's address stays fixed while the vector grows; fl_expr_var
  // hands such an address to the host.
  std::vector<std::unique_ptr<entry>> entries;
  uint32_t frame = 0;

  table();

  entry *find(std::string_view name) {
    for (uint32_t n : buckets[bucket_of(name)])
      if (same_name(entries[n]->name, name)) return entries[n].get();
    return nullptr;
  }
  // Appends without looking for a duplicate, so find_or_make calls find first. The number is taken
  // before the push, which makes it the entry's index.
  entry &make(std::string_view name) {
    auto e = std::make_unique<entry>();
    e->name.assign(name);
    uint32_t n = static_cast<uint32_t>(entries.size());
    e->number = n;
    entries.push_back(std::move(e));
    buckets[bucket_of(name)].push_back(n);
    return *entries[n];
  }
};

// Uses make directly: find_or_make would call the_table again while its static is still being
// built.
table::table() {
  for (const auto &c : constants) {
    entry &e = make(c.name);
    e.what = kind::constant;
    e.value = c.value;
  }
  for (int i = 0; i < builtin_count; ++i) {
    entry &e = make(builtins[i].name);
    e.what = kind::builtin;
    e.index = i;
    e.arity = builtins[i].arity;
  }
  entry &lin = make("linear");
  lin.what = kind::any_arity;
  lin.arity = -1;
  lin.host = linear;
  for (int i = 0; i < static_cast<int>(std::size(keywords)); ++i) {
    entry &e = make(keywords[i]);
    e.what = kind::keyword;
    e.index = i;
  }
  entry &f = make("frame");
  if (const char *env = getenv("FRAME")) f.value = static_cast<float>(read_number(env, nullptr));
  frame = static_cast<uint32_t>(entries.size() - 1);
  random_seed(static_cast<uint32_t>(time(nullptr)) + static_cast<uint32_t>(getpid()));
}

table &the_table() {
  static table t;
  return t;
}

int error_code = 0;
int error_position = 0;

word *shared_area = nullptr;
bool shared_in_use = false;

}  // namespace

uint32_t bucket_of(std::string_view name) {
  uint32_t sum = 0;
  // Clearing bit 0x20 folds ASCII case, so pi and PI share a bucket. For PI, 80 * 61 = 4880; 4880
  // % 16 = 0 picks 61 again, adding 73 * 61 = 4453; the sum 9333 leaves bucket 1147.
  for (unsigned char c : name) sum += static_cast<uint32_t>(c & ~0x20u) * multipliers[sum % 16];
  return sum % bucket_count;
}

entry *find(std::string_view name) {
  return the_table().find(name);
}

entry &find_or_make(std::string_view name) {
  table &t = the_table();
  if (entry *e = t.find(name)) return *e;
  return t.make(name);
}

entry &at(uint32_t number) {
  return *the_table().entries[number];
}

float frame_value() {
  table &t = the_table();
  return t.entries[t.frame]->value;
}

double read_number(const char *text, char **end) {
  // A C locale of its own keeps the decimal point a dot whatever locale the host has set.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(text, end, c_locale);
}

void set_error(int code, int position) {
  error_code = code;
  error_position = position;
}

void clear_error() {
  set_error(0, 0);
}

work_area::work_area() {
  the_table();  // the table (and the generator) exist from the first use of any operation
  // The first live area borrows the shared buffer, allocated once and then kept; an area made
  // while that one lives gets its own.
  if (!shared_in_use) {
    if (!shared_area) shared_area = new word[FL_EXPR_WORK_WORDS];
    shared_in_use = true;
    words_ = shared_area;
  } else {
    own_ = std::make_unique<word[]>(FL_EXPR_WORK_WORDS);
    words_ = own_.get();
  }
}

work_area::~work_area() {
  // Only the borrower has no own_, so an inner area that ends first leaves the flag set.
  if (!own_) shared_in_use = false;
}

}  // namespace fl_expr_detail

using namespace fl_expr_detail;

int fl_expr_error(int *position) {
  the_table();
  if (position) *position = error_position;
  return error_code;
}

float *fl_expr_var(const char *name) {
  return &find_or_make(name).value;
}

int fl_expr_set(const char *name, float value) {
  entry &e = find_or_make(name);
  if (e.what != kind::variable) return fl_set_error(FL_ASSIGN_CONST);
  e.value = value;
  return 0;
}

int fl_expr_const(const char *name, float value) {
  entry &e = find_or_make(name);
  // A constant may be redefined here, PI included, while fl_expr_set refuses it.
  if (e.what != kind::variable && e.what != kind::constant) return fl_set_error(FL_ASSIGN_CONST);
  e.what = kind::constant;
  e.value = value;
  return 0;
}

int fl_expr_function(const char *name, fl_expr_host_fn function, int argc) {
  entry &e = find_or_make(name);
  // A name that already holds a host function keeps it, and the call still reports success.
  if (e.what == kind::any_arity) return 0;
  if (e.what == kind::keyword || e.what == kind::builtin) return fl_set_error(FL_ASSIGN_CONST);
  e.what = kind::any_arity;
  e.host = function;
  e.arity = argc < 0 ? -1 : argc;
  return 0;
}
