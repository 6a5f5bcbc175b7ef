// Starting ROK once per process with the image plug-ins found next to the program.
#pragma once

#include <string>
#include <vector>

// The full path of the running program file (from /proc/self/exe).
std::string program_file();

// The plug-in directory of a program file: its path cut at the last '/' or '\', then "/plug-ins/image/".
std::string plugin_directory_of(const std::string &program_path);

// Loads one plug-in candidate and checks what it exports. Returns the loaded library, or null after
// printing why the candidate is not a plug-in (silently for a library of another kind or maker).
void *load_plugin_candidate(const std::string &path);

// The entries a plug-in listing hands out, in order: names beginning with '.' are skipped.
class plugin_listing {
 public:
  // False (with the message printed) when the directory cannot be listed.
  bool open(const std::string &directory);
  // One enumerator step: false when exhausted; else the module and path, both null for an invalid entry.
  bool next(void **module, const char **name);

 private:
  std::string directory_;
  std::vector<std::string> entries_;
  size_t at_ = 0;
  std::string current_;
};

// Starts ROK with the plug-ins of `program_path`'s directory, unless it has already started. 0 on
// success; otherwise the failure is printed and the next call tries again.
int rok_startup(const std::string &program_path);
bool rok_started();
