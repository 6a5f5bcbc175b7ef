// Resampling kernels: the process-wide kernel list, filter files found in the "filters" directories, and
// tabulation of a filter program into running sums.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "flib/access.h"
#include "flib/error.h"
#include "flib/expr.h"
#include "flib/path.h"
#include "zoom_internal.h"

namespace fl_zoom_impl {
namespace {

// Named kernels stay for the life of the process; unnamed ones go when their last user lets them go.
std::vector<std::unique_ptr<kernel>> &kernel_list() {
  static std::vector<std::unique_ptr<kernel>> list;
  return list;
}

// The "filters" directories, made again when the graphics directory changes.
fl_path *filter_dirs() {
  static fl_path *dirs = nullptr;
  static std::string made_for;
  std::string graph = fl_graph_dir();
  if (!dirs || made_for != graph) {
    if (dirs) fl_path_free(dirs);
    dirs = fl_std_path("filters");
    dirs->kept = true;
    made_for = graph;
  }
  return dirs;
}

// A filter file is small text; anything larger (or not a plain file) is no filter.
constexpr long max_filter_bytes = 1 << 20;

}  // namespace

fl_expr_program *load_filter(const char *name) {
  fl_path *previous = fl_path_swap(filter_dirs());
  const char *prefix = fl_path_find(name, "r");
  std::string file = prefix ? std::string(prefix) + name : std::string();
  fl_path_swap(previous);
  // The file is read as a file: a filter name never reaches the stream layer's pipes and devices.
  struct stat st {};
  FILE *f = prefix && stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= max_filter_bytes
                ? fopen(file.c_str(), "rb")
                : nullptr;
  if (!f) {
    fl_set_error(FL_UNKNOWN_FILTER);
    return nullptr;
  }
  std::string text(size_t(st.st_size), '\0');
  size_t n = fread(text.data(), 1, text.size(), f);
  fclose(f);
  text.resize(n);
  fl_expr_program *p = fl_expr_compile_text(text.data(), text.size());
  if (!p && fl_get_error() == 0)
    fl_set_error(fl_expr_error(nullptr) ? fl_expr_error(nullptr) : FL_UNKNOWN_FILTER);
  return p;
}

kernel *find_kernel(const std::string &name) {
  if (name.empty()) return nullptr;
  for (auto &k : kernel_list())
    if (k->name == name) return k.get();
  return nullptr;
}

namespace {

float variable(const char *name) {
  return *fl_expr_var(name);
}

// Runs the program for the kernel's set-up and its 512 samples; false when a run fails or the radius is not
// a positive number (the caller then uses the built-in box).
bool tabulate(const fl_expr_program *program, kernel &k) {
  fl_expr_set("radius", 0.5f);
  fl_expr_set("noclip", 0);
  if (int e = fl_expr_run(program)) return fl_set_error(e), false;
  float radius = variable("radius");
  if (!(radius > 0) || !std::isfinite(radius)) return fl_set_error(FL_UNKNOWN_FILTER), false;
  k.radius = radius;
  k.lower = -radius;
  k.noclip = variable("noclip") != 0;
  float step = radius * 0.0039138943f;
  float sum = 0;
  for (int i = 0; i < table_size; i++) {
    fl_expr_set("x", -radius + float(i) * step);
    if (int e = fl_expr_run(program)) return fl_set_error(e), false;
    sum += variable("y");
    k.table[size_t(i)] = sum;
  }
  return true;
}

void make_box(kernel &k) {
  k.radius = 0.5f;
  k.lower = -0.5f;
  k.noclip = true;
  for (int i = 0; i < table_size; i++) k.table[size_t(i)] = float(i + 1);
}

}  // namespace

kernel *make_kernel(const fl_expr_program *program, const std::string &name) {
  auto k = std::make_unique<kernel>();
  if (!program || !tabulate(program, *k)) make_box(*k);
  if (!(fl_image_options(0, 1) & FL_OPT_PRIVATE_KERNELS)) k->name = name;
  kernel_list().push_back(std::move(k));
  return kernel_list().back().get();
}

void release_kernel(kernel *k) {
  if (!k) return;
  if (k->references > 0) k->references--;
  if (k->references > 0 || !k->name.empty()) return;
  auto &list = kernel_list();
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->get() == k) {
      list.erase(it);
      return;
    }
}

}  // namespace fl_zoom_impl
