// Search lists, lookup of files through the active list, the standard directory list, GRAPH and PROJ.
#include "flib/path.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flib/error.h"

namespace {

// Keeps the active list of directory prefixes, finds files through it, and works out the standard
// places for data and programs. Lists are built entry by entry and searched in that order; a
// successful search yields the matching prefix, which the caller puts before the name. The active
// list, the last prefix found and the two directories are shared by all callers, and the pointers
// handed out refer to that state, so they last only until it changes.
fl_path *active = nullptr;
std::string found_prefix;  // the last prefix returned by fl_path_find
std::string graph_dir, project_dir;
bool dirs_read = false;
constexpr size_t max_text = 4095;
constexpr size_t max_entry = 260;

// The environment is read once, at the first call; an unset variable gives the current directory.
void read_dirs() {
  if (dirs_read) return;
  dirs_read = true;
  const char *g = getenv("GRAPH");
  const char *p = getenv("PROJ");
  graph_dir = g ? g : ".";
  project_dir = p ? p : ".";
}

// One trailing separator is dropped before stat, but "/" and a drive root such as "c:/" keep
// theirs, as they would mean something else without it.
bool is_directory(std::string candidate) {
  if (candidate.size() > 1 && (candidate.back() == '/' || candidate.back() == '\\') &&
      candidate[candidate.size() - 2] != ':')
    candidate.pop_back();
  struct stat st;
  return stat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// 0 when the candidate may be opened with the access asked for, else the errno of the attempt.
int check(const std::string &candidate, int how) {
  if (access(candidate.c_str(), how) != 0) return errno;
  // A readable directory passes access, so it has to be refused separately.
  if (is_directory(candidate)) return EISDIR;
  return 0;
}

const char *env_or_empty(const char *name) {
  const char *v = getenv(name);
  return v ? v : "";
}

}  // namespace

void fl_path_add_entry(fl_path *list, const std::string &entry) {
  if (!list || entry.empty()) return;
  if (entry.size() > max_entry) {
    fl_set_system_error(ENAMETOOLONG);
    return;
  }
  // Every stored prefix ends in exactly one slash, so a name can be appended directly: "data//"
  // becomes "data/", and "/" is stripped to nothing, then restored.
  std::string e = entry;
  while (!e.empty() && e.back() == '/') e.pop_back();
  list->prefixes.push_back(e + "/");
}

void fl_path_add(fl_path *list, const char *text) {
  if (!list || !text) return;
  std::string t(text, strnlen(text, max_text));
  size_t start = 0;
  while (start <= t.size()) {
    size_t stop = t.find_first_of("\t;", start);
    if (stop == std::string::npos) stop = t.size();
    // Empty pieces are passed over: in "a;;b" the pieces are 0 to 1, 2 to 2 (skipped) and 3 to 4.
    if (stop > start) fl_path_add_entry(list, t.substr(start, stop - start));
    start = stop + 1;
  }
}

fl_path *fl_path_new(const char *text, bool kept) {
  auto *list = new fl_path;
  list->kept = kept;
  fl_path_add(list, text);
  return list;
}

void fl_path_free(fl_path *list) {
  if (list == active) active = nullptr;
  delete list;
}

// Takes over the list: the one it replaces is deleted unless marked kept, whereas fl_path_swap
// returns the old list undeleted to its caller.
void fl_path_set(fl_path *list) {
  fl_path *previous = active;
  active = list;
  if (previous && previous != list && !previous->kept) delete previous;
}

fl_path *fl_path_swap(fl_path *list) {
  fl_path *previous = active;
  active = list;
  return previous;
}

fl_path *fl_path_active() { return active; }

// Returns the prefix under which the name was found, an empty string when the name was checked as
// it stands, or null with the error set.
const char *fl_path_find(const char *name, const char *mode) {
  if (!name || !*name) {
    fl_set_error(FL_BAD_NAME);
    return nullptr;
  }
  if (!mode || mode[0] != 'r') {
    fl_set_error(FL_BAD_MODE);
    return nullptr;
  }
  int how = mode[1] == '+' ? (R_OK | W_OK) : R_OK;
  bool as_given = name[0] == '0' || name[0] == '/' || name[0] == '\\' || (name[0] && name[1] == ':');
  if (active && !as_given) {
    // A name that exists somewhere but cannot be read there (a folder, no permission) says so rather than
    // taking the "no such file" of a later prefix.
    int telling = ENOENT;
    bool eperm = false;
    for (const auto &prefix : active->prefixes) {
      int e = check(prefix + name, how);
      if (e == 0) {
        found_prefix = prefix;
        errno = 0;
        return found_prefix.c_str();
      }
      // With EACCES from the first prefix and ENOENT from the second, EACCES is reported; EPERM
      // from any prefix outranks both.
      if (e != ENOENT) telling = e;
      eperm = eperm || e == EPERM;
    }
    fl_set_system_error(eperm ? EPERM : telling);
    return nullptr;
  }
  int e = check(name, how);
  if (e) {
    fl_set_system_error(e);
    return nullptr;
  }
  found_prefix.clear();
  return found_prefix.c_str();
}

const char *fl_graph_dir() {
  read_dirs();
  return graph_dir.c_str();
}

const char *fl_project_dir() {
  read_dirs();
  return project_dir.c_str();
}

void fl_set_dirs(const char *graph, const char *project) {
  // Reading first fills the directory whose argument is null and keeps a later getter from
  // overwriting the values stored here.
  read_dirs();
  if (graph) {
    graph_dir = graph;
    setenv("GRAPH", graph, 1);
  }
  if (project) {
    project_dir = project;
    setenv("PROJ", project, 1);
  }
}

// The buffer must hold at least max_text + 1 bytes; longer text is cut. The order of the
// directories is the order of search.
char *fl_std_dirs(char *buffer, const char *name) {
  const char *home = env_or_empty("HOME");
  const char *flib = env_or_empty("FLIB");
  const char *tolvek = env_or_empty("TOLVEK");
  const char *graph = fl_graph_dir();
  snprintf(buffer, max_text + 1,
           ". %s/.flib/%s %s/.tolvek/%s %s/flib/%s %s/tolvek/%s %s/%s %s/%s /usr/lib/flib/%s /usr/lib/tolvek/%s "
           "/usr/local/tolvek/lib/%s /usr/local/vesk/lib/%s",
           home, name, home, name, graph, name, graph, name, flib, name, tolvek, name, name, name, name, name);
  return buffer;
}

std::string fl_self_dir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  // readlink adds no terminating zero, so the length it returned sets the end of the string.
  std::string p(buf, size_t(n));
  return p.substr(0, p.rfind('/') + 1);
}

fl_path *fl_std_path(const char *name) {
  char text[max_text + 1];
  fl_std_dirs(text, name);
  auto *list = new fl_path;
  char *save = nullptr;
  // strtok_r writes into the text, which is why it is a local copy. The caller owns the finished
  // list, which is not made active here.
  for (char *w = strtok_r(text, " ", &save); w; w = strtok_r(nullptr, " ", &save)) fl_path_add_entry(list, w);
  // The suite's own data: beside the program in a build tree, then where it was installed.
  std::string self = fl_self_dir();
  fl_path_add_entry(list, self + "../share/imagesuite/" + name);
#ifdef FL_SOURCE_DATA_DIR
  fl_path_add_entry(list, std::string(FL_SOURCE_DATA_DIR) + "/" + name);
#endif
#ifdef FL_DATA_DIR
  fl_path_add_entry(list, std::string(FL_DATA_DIR) + "/" + name);
#endif
  return list;
}

std::string fl_find_program(const char *name) {
  std::string beside = fl_self_dir() + name;
  if (access(beside.c_str(), X_OK) == 0 && !is_directory(beside)) return beside;
  const char *path = getenv("PATH");
  if (!path) return "";
  std::string p = path;
  size_t start = 0;
  while (start <= p.size()) {
    size_t stop = p.find(':', start);
    if (stop == std::string::npos) stop = p.size();
    // An empty element of PATH means the current directory.
    std::string dir = stop > start ? p.substr(start, stop - start) : ".";
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0 && !is_directory(candidate)) return candidate;
    start = stop + 1;
  }
  return "";
}
