// Search lists of directories, file lookup through the active list, standard directories, GRAPH and PROJ.
#pragma once

#include <string>
#include <vector>

struct fl_path {
  std::vector<std::string> prefixes;  // each ends with '/'
  bool kept = false;                  // replacing the active list does not free it
};

fl_path *fl_path_new(const char *text, bool kept);
void fl_path_add(fl_path *list, const char *text);
void fl_path_add_entry(fl_path *list, const std::string &entry);  // one entry, no splitting
void fl_path_free(fl_path *list);
void fl_path_set(fl_path *list);
fl_path *fl_path_swap(fl_path *list);
fl_path *fl_path_active();
const char *fl_path_find(const char *name, const char *mode);  // prefix (owned by the library) or null

const char *fl_graph_dir();
const char *fl_project_dir();
void fl_set_dirs(const char *graph, const char *project);
char *fl_std_dirs(char *buffer, const char *name);  // buffer of at least 4096 bytes
// The standard list for a name, ending with the suite's own data directory for it.
fl_path *fl_std_path(const char *name);
// Directory of the running program (with a trailing '/'), for finding the suite's programs and data.
std::string fl_self_dir();
// Finds a program of the suite: first beside the running program, then on PATH. Empty when absent.
std::string fl_find_program(const char *name);
