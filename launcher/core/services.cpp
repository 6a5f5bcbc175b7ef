// Core services: conditions, loading core libraries, the render hand-over, and the calls that only must
// exist.
#include "services.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>

#include "flib/path.h"
#include "render_globals_overrides.h"
#include "scene.h"

// Nothing to configure, purge or stop in this core: it keeps no node graph, pools, pyramids or threads.
void TdependGraph::configNode() {}
void TdependGraph::setInGraph(bool) {}
void TdependGraph::sReloadRegistry() {}
void TdependGraph::setDynamicInitializeMode(bool) {}
void TdependGraph::sInitializeNodes() {}
void TmallocAllocator::purge() {}
void TpyramidInventory::freeAllPyramids() {}
void TmtThreadPool::shutdownPool() {}

namespace {
// An empty string means that no render port is set.
std::string render_port;
bool render_batch_mode = false;
TbatchRenderFn batch_renderer = nullptr;
std::string load_error;

#ifdef KOVA_RENDER_IN_PROCESS
// This build carries no render library: rendering counts as present and a render says what is missing.
int no_renderer(Tmodel *, TrenderGlobalsOverrides *) {
  fprintf(stderr, "// Error: this build of Kova has no renderer; nothing was rendered.\n");
  return 1;
}
#endif

// The first call does more than build the map: in a KOVA_RENDER_IN_PROCESS build it also installs
// no_renderer. Functions that read or set batch_renderer therefore call this first.
std::map<std::string, std::unique_ptr<Tcondition>> &conditions() {
  static std::map<std::string, std::unique_ptr<Tcondition>> c = [] {
    std::map<std::string, std::unique_ptr<Tcondition>> m;
#ifdef KOVA_RENDER_IN_PROCESS
    m["RenderingExists"] = std::make_unique<Tcondition>("RenderingExists");
    batch_renderer = no_renderer;
#endif
    return m;
  }();
  return c;
}
}  // namespace

// Entries are never removed and each condition is held by its own pointer, so a returned pointer
// stays valid while others are added. The name must not be null, as it is turned into a string for
// the lookup.
Tcondition *Tcondition::find(const char *name, bool create) {
  auto &c = conditions();
  auto it = c.find(name);
  if (it != c.end()) return it->second.get();
  if (!create) return nullptr;
  auto &slot = c[name];
  slot = std::make_unique<Tcondition>(name);
  return slot.get();
}

bool TdynamicLoadManager::sDynamicLoad(const char *library) {
  std::string lib = library;
  std::vector<std::string> candidates;
  if (lib.find('/') != std::string::npos) {
    candidates.push_back(lib);
  } else {
    std::string self = fl_self_dir();
    // The name is appended directly, so the program's directory has to end in a slash.
    candidates.push_back(self + lib);
    candidates.push_back(self + "../lib/" + lib);
#ifdef KOVA_LIB_DIR
    candidates.push_back(std::string(KOVA_LIB_DIR) + "/" + lib);
#endif
  }
  // Set in advance for the case that no candidate exists. It also remains after a successful load,
  // so lastError() means something only after a false return.
  load_error = lib + ": not found beside the program or in the library directory";
  for (auto &path : candidates) {
    struct stat st;
    // Only a missing candidate leads on to the next one. The first file that exists decides the
    // result, and a failure to load or initialise it ends the search.
    if (stat(path.c_str(), &st) != 0) continue;
    // RTLD_NOW makes unresolved functions fail here and not in the middle of a render; RTLD_GLOBAL
    // lets libraries loaded later use this one's symbols.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
      // dlerror clears its message when read, so it is called once and kept.
      const char *e = dlerror();
      load_error = e ? e : path + ": cannot be loaded";
      return false;
    }
    using Init = int (*)();
    auto init = reinterpret_cast<Init>(dlsym(handle, "kovaInitializeLibrary"));
    if (!init) {
      load_error = path + ": no entry kovaInitializeLibrary";
      return false;
    }
    if (init() != 0) {
      load_error = path + ": its initialisation failed";
      return false;
    }
    return true;
  }
  return false;
}

const std::string &TdynamicLoadManager::lastError() {
  return load_error;
}

void TbaseAccessor::setRenderSendSignals(bool on, const char *port) {
  render_port = on && port ? port : "";
}
const std::string &TbaseAccessor::renderPort() {
  return render_port;
}
void TbaseAccessor::appSetRenderBatchMode(bool on) {
  render_batch_mode = on;
}
bool TbaseAccessor::renderBatchMode() {
  return render_batch_mode;
}
void TbaseAccessor::appSendRenderProgressInfo(const char *text, int value) {
  // Progress goes to the render port's listener; without one there is no one to tell.
  (void)text, (void)value;
}
int TbaseAccessor::appRenderBatchMode(Tmodel *model, TrenderGlobalsOverrides *overrides) {
  conditions();
  if (!batch_renderer) {
    fprintf(stderr, "// Error: no renderer is loaded; nothing was rendered.\n");
    return 1;
  }
  return batch_renderer(model, overrides);
}
bool TbaseAccessor::strokeRenderLinked() {
  return false;
}
void TbaseAccessor::setBatchRenderer(TbatchRenderFn fn) {
  // Without this call first, a later first use of conditions() could put no_renderer over the
  // renderer registered here.
  conditions();
  batch_renderer = fn;
}
TbatchRenderFn TbaseAccessor::batchRenderer() {
  conditions();
  return batch_renderer;
}

bool TresolveFileObject::validPath() const {
  struct stat st;
  return !fPath.empty() && stat(fPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int TresourceQuery::getOperatingSystem() {
  return 8;
}

bool TglobalTranslator::newFile() {
  Tscene::makeNew();
  return true;
}

bool TprojectDirectory::makeAndSet(const std::string &dir) {
  if (dir.empty()) return false;
  // Makes each leading part in turn, since mkdir creates one level only. For "/a/b" the parts are
  // "/a" and "/a/b"; starting at 1 skips the empty part before the leading slash.
  for (size_t i = 1; i <= dir.size(); ++i)
    if (i == dir.size() || dir[i] == '/') {
      std::string part = dir.substr(0, i);
      // A part that already exists is no failure. On any other error the directory in use stays as
      // it was, though parts made so far remain on disk.
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  fDir = dir;
  return true;
}

TprojectDirectory *theProjectDirectory() {
  static TprojectDirectory d;
  return &d;
}
