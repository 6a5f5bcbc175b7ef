// Partial files of the run's own names: the names come from names.txt (a conversion's output files, a
// render's images as the renderer names them).
#include "partial_files.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <map>
#include <set>

namespace {

bool temporary_suffix(const std::string &name, size_t at) {
  if (name.size() != at + 7 || name[at] != '.') return false;
  for (size_t k = at + 1; k < name.size(); ++k)
    if (!std::isalnum(static_cast<unsigned char>(name[k]))) return false;
  return true;
}

}  // namespace

int remove_partial_files(const run_record &run) {
  std::string text;
  if (!read_file(run.dir + "/names.txt", text)) return 0;
  std::map<std::string, std::set<std::string>> leaves;  // folder -> the run's file names in it
  for_each_line(text, [&](const std::string &line) {
    std::string name = unescape_field(line);
    if (size_t slash = name.rfind('/'); slash != std::string::npos)
      leaves[name.substr(0, slash)].insert(name.substr(slash + 1));
    return true;
  });
  int removed = 0;
  for (const auto &[dir, own] : leaves) {
    DIR *d = opendir(dir.c_str());
    if (!d) continue;
    std::vector<std::string> doomed;
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() < 9 || name[0] != '.' || !temporary_suffix(name, name.size() - 7)) continue;
      if (own.count(name.substr(1, name.size() - 8))) doomed.push_back(dir + "/" + name);
    }
    closedir(d);
    for (const std::string &path : doomed) removed += unlink(path.c_str()) == 0;
  }
  return removed;
}
