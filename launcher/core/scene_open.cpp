// Opening a scene file: it is loaded into a scene of its own, which becomes current only when it loaded
// whole; a failed load gives the previous scene back.
#include "scene_open.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "command_engine.h"
#include "project_paths.h"
#include "scene.h"

bool openSceneFile(TcommandEngine &engine, const std::string &name, std::string &error) {
  const std::string path = resolveProjectFile(name);
  const std::string shown = "\"" + name + "\"" + (path == name ? "" : " (" + path + ")");
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    error = errno == ENOENT ? "The scene file " + shown + " is missing."
                            : "Cannot open the scene " + shown + ": " + strerror(errno) + ".";
    return false;
  }
  std::unique_ptr<Tscene> previous = Tscene::replaceCurrent(std::make_unique<Tscene>());
  Tscene *fresh = Tscene::current();
  fresh->setFileName(path);
  size_t before = engine.sourcedFiles().size();
  int status = engine.runFile(path);
  // A scene file may itself open or make a scene; then the one it made is what the user gets.
  bool replaced = Tscene::current() != fresh;
  if (status != 0) {
    int line = engine.failedLine();
    Tscene::replaceCurrent(std::move(previous));
    if (!Tscene::current()) Tscene::makeNew();
    error = "Cannot open the scene " + shown +
            (line > 0 ? ": line " + std::to_string(line) + " failed" : ": it cannot be read") +
            "; the scene open before stays.";
    return false;
  }
  if (!replaced) {
    auto &sourced = engine.sourcedFiles();
    for (size_t k = before + 1; k < sourced.size(); ++k) fresh->addReferencedFile(sourced[k]);
  }
  Tscene::current()->setChanged(false);
  return true;
}
