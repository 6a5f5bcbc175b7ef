// Where the pictures shipped with the launcher are found: beside the program in a build tree, or installed.
#include "icon_files.h"

#include <unistd.h>

#include "flib/path.h"

std::string shipped_icon_path(const std::string &name) {
  const std::string places[] = {
      fl_self_dir() + "../share/imagesuite/icons/",
#ifdef FL_SOURCE_DATA_DIR
      std::string(FL_SOURCE_DATA_DIR) + "/icons/",
#endif
#ifdef FL_DATA_DIR
      std::string(FL_DATA_DIR) + "/icons/",
#endif
  };
  for (const auto &dir : places)
    if (access((dir + name).c_str(), R_OK) == 0) return dir + name;
  return name;
}
