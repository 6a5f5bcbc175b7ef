// Where relative names are found: the project folder, the working directory and the caller's folders.
#include "project_paths.h"

#include <unistd.h>

#include "environment.h"

namespace {
// Finds files for relative names and places output, using the project folder that is read from
// KOVA_PROJECT at each call. Reading tests which candidate exists; writing only joins the names. A
// leading slash or backslash makes a name absolute.
bool absolute(const std::string &name) { return !name.empty() && (name[0] == '/' || name[0] == '\\'); }
bool exists(const std::string &name) { return access(name.c_str(), F_OK) == 0; }
std::string join(const std::string &dir, const std::string &name) {
  if (dir.empty()) return name;
  return name.empty() ? dir : dir + "/" + name;
}
}  // namespace

std::string projectDirectory() {
  const char *project = KovaGetEnv("KOVA_PROJECT");
  std::string dir = project ? project : "";
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

std::string resolveProjectFile(const std::string &name, const std::vector<std::string> &dirs) {
  if (name.empty() || absolute(name) || exists(name)) return name;
  // The project folder goes before the caller's folders; when unset it is an empty entry, which
  // the loop skips.
  std::vector<std::string> tried{projectDirectory()};
  tried.insert(tried.end(), dirs.begin(), dirs.end());
  for (const std::string &dir : tried)
    if (!dir.empty() && exists(join(dir, name))) return join(dir, name);
  return name;
}

std::string resolveProjectOutput(const std::string &name) {
  if (absolute(name)) return name;
  return join(projectDirectory(), name);
}

std::vector<std::string> relativeNameDirs(const std::string &sceneFile) {
  std::vector<std::string> dirs;
  if (std::string project = projectDirectory(); !project.empty()) dirs.push_back(project);
  // For "/a" the slash is at 0 and the part before it is empty, so the root is named outright. A
  // name without a slash adds no folder.
  if (size_t slash = sceneFile.find_last_of('/'); slash != std::string::npos)
    dirs.push_back(slash == 0 ? "/" : sceneFile.substr(0, slash));
  return dirs;
}
