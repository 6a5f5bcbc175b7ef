// The core services the launchers call where only the call matters here (dependency graph, allocators,
// pyramids, threads), and the ones with real work: conditions, dynamic loading, render hand-over, paths.
#pragma once

#include <string>

#include "tstring.h"

class Tmodel;
class TrenderGlobalsOverrides;

struct TdependGraph {
  static void configNode();
  static void setInGraph(bool on);
  static void sReloadRegistry();
  static void setDynamicInitializeMode(bool on);
  static void sInitializeNodes();
};
struct TmallocAllocator {
  static void purge();
};
struct TpyramidInventory {
  static void freeAllPyramids();
};
struct TmtThreadPool {
  static void shutdownPool();
};

// Named conditions that libraries meet ("RenderingExists" once a renderer is there).
class Tcondition {
 public:
  explicit Tcondition(std::string name = "") : fName(std::move(name)) {}
  static Tcondition *find(const char *name, bool create);
  const std::string &name() const { return fName; }

 private:
  std::string fName;
};

// Loads a library of the core: dlopen, then its entry `kovaInitializeLibrary` (extern "C", int(void),
// 0 on success), which registers what the library brings. A name without "/" is looked up beside the program,
// then in the installed library directory. Returns false when either step fails (the reason in lastError()).
struct TdynamicLoadManager {
  static bool sDynamicLoad(const char *library);
  static const std::string &lastError();
};

// The renderer a render library registers: renders the model with the overrides, 0 when every frame was
// written.
using TbatchRenderFn = int (*)(Tmodel *model, TrenderGlobalsOverrides *overrides);

struct TbaseAccessor {
  static void setRenderSendSignals(bool on, const char *port);
  static const std::string &renderPort();
  static void appSetRenderBatchMode(bool on);
  static bool renderBatchMode();
  static void appSendRenderProgressInfo(const char *text, int value);
  static int appRenderBatchMode(Tmodel *model, TrenderGlobalsOverrides *overrides);
  static bool strokeRenderLinked();
  static void setBatchRenderer(TbatchRenderFn fn);
  static TbatchRenderFn batchRenderer();
};

// Path checks of the core.
class TresolveFileObject {
 public:
  void setPath(const std::string &path) { fPath = path; }
  bool validPath() const;  // an existing directory
  const std::string &path() const { return fPath; }

 private:
  std::string fPath;
};

struct TresourceQuery {
  static int getOperatingSystem();  // 16 would be the unsupported old system; here always 8 (Linux)
};

struct TglobalTranslator {
  static bool newFile();  // makes a fresh current scene
};

// The projects directory object: makeAndSet makes the directory when missing and uses it.
class TprojectDirectory {
 public:
  bool makeAndSet(const std::string &dir);
  const std::string &directory() const { return fDir; }

 private:
  std::string fDir;
};
TprojectDirectory *theProjectDirectory();
