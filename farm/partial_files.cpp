// Partial files of the run's own names: the names come from names.txt (a conversion's output files; a
// render's image name and frame labels, which kovabatch pads and gives the format's extension).
#include "partial_files.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

namespace {

bool temporary_suffix(const std::string &name, size_t at) {
  if (name.size() != at + 7 || name[at] != '.') return false;
  for (size_t k = at + 1; k < name.size(); ++k)
    if (!std::isalnum(static_cast<unsigned char>(name[k]))) return false;
  return true;
}

// "STEM.DIGITS.EXT" with the digits' value one of the frames.
bool render_image_of(const std::string &leaf, const std::string &stem, const std::set<double> &frames) {
  if (leaf.compare(0, stem.size() + 1, stem + ".") != 0) return false;
  size_t digits = stem.size() + 1, end = digits;
  if (end < leaf.size() && leaf[end] == '-') ++end;
  while (end < leaf.size() && std::isdigit(static_cast<unsigned char>(leaf[end]))) ++end;
  if (end == digits || end >= leaf.size() || leaf[end] != '.' || leaf.find('/') != std::string::npos)
    return false;
  return frames.count(std::strtod(leaf.substr(digits, end - digits).c_str(), nullptr)) > 0;
}

}  // namespace

int remove_partial_files(const run_record &run) {
  std::string text;
  if (!read_file(run.dir + "/names.txt", text)) return 0;
  const bool render = run.field("kind") == "render";
  // folder -> exact leaves (conversion), or image stem -> frames (render)
  std::map<std::string, std::set<std::string>> leaves;
  std::map<std::string, std::map<std::string, std::set<double>>> stems;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string name = unescape_field(text.substr(start, end - start));
    start = end + 1;
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) continue;
    std::string dir = name.substr(0, slash), leaf = name.substr(slash + 1);
    if (!render) {
      leaves[dir].insert(leaf);
    } else if (size_t dot = leaf.rfind('.'); dot != std::string::npos && dot > 0) {
      stems[dir][leaf.substr(0, dot)].insert(std::strtod(leaf.c_str() + dot + 1, nullptr));
    }
  }
  std::set<std::string> dirs;
  for (auto &[d, l] : leaves) dirs.insert(d);
  for (auto &[d, s] : stems) dirs.insert(d);
  int removed = 0;
  for (const std::string &dir : dirs) {
    DIR *d = opendir(dir.c_str());
    if (!d) continue;
    std::vector<std::string> doomed;
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() < 9 || name[0] != '.' || !temporary_suffix(name, name.size() - 7)) continue;
      std::string inner = name.substr(1, name.size() - 8);
      bool ours = leaves.count(dir) && leaves[dir].count(inner);
      if (stems.count(dir))
        for (auto &[stem, frames] : stems[dir]) ours = ours || render_image_of(inner, stem, frames);
      if (ours) doomed.push_back(dir + "/" + name);
    }
    closedir(d);
    for (const std::string &path : doomed) removed += unlink(path.c_str()) == 0;
  }
  return removed;
}
