// Fuzz target: search-list texts (from the environment and the command line) and lookups through them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "flib/path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  size_t split = text.find('\n');
  std::string list_text = text.substr(0, split);
  std::string name = split == std::string::npos ? "x" : text.substr(split + 1);
  fl_path *list = fl_path_new(list_text.c_str(), false);
  fl_path *old = fl_path_swap(list);
  fl_path_find(name.c_str(), "r");
  fl_path_swap(old);
  fl_path_free(list);
  return 0;
}
