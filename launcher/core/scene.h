// The scene the core keeps: its file, whether it changed, its model (layers, active list, render globals),
// and the data that scene modules (such as the renderer's scene model) attach to it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tstring.h"

// Data a scene module keeps in each scene. A module writes back, as statements, the state its commands made.
class TsceneData {
 public:
  virtual ~TsceneData() = default;
  // Appends statements (one a line, each ending with ";\n") that rebuild this data in a fresh scene.
  virtual void write(std::string &script) const {}
  // Adds the files this data refers to (textures and the like).
  virtual void archiveFiles(TstringArray &files) const {}
};
using TsceneDataFactory = std::unique_ptr<TsceneData> (*)();

// Registers a module's data; every scene made afterwards carries one fresh instance. Returns its slot.
int registerSceneData(const char *name, TsceneDataFactory factory);

struct TdisplayLayer {
  std::string name;
  std::vector<std::string> members;  // object names
};

// Display layers of a model.
class TdisplayLayerManager {
 public:
  TdisplayLayer *find(const std::string &name);
  TdisplayLayer &add(const std::string &name);  // the existing layer of that name or a new one
  const std::vector<TdisplayLayer> &layers() const { return fLayers; }

 private:
  std::vector<TdisplayLayer> fLayers;
};

// The render-globals node of a model: what the batch render preparation reads and may switch for a render.
struct TrenderGlobalsNode {
  bool renderAll = true;
};

class Tmodel {
 public:
  // Adds name to the active list; adjust 2 adds without removing what is there, anything else replaces it.
  void makeActive(const std::string &name, int adjust);
  const std::vector<std::string> &activeList() const { return fActive; }
  void clearActive() { fActive.clear(); }
  TdisplayLayerManager *displayLayerManager() { return &fLayers; }
  TrenderGlobalsNode *renderGlobals() { return &fRenderGlobals; }

 private:
  std::vector<std::string> fActive;
  TdisplayLayerManager fLayers;
  TrenderGlobalsNode fRenderGlobals;
};

class Tscene {
 public:
  Tscene();
  ~Tscene();

  // The scene made current by "file -new" and "file -o"; null before the first.
  static Tscene *current();
  static void makeNew();  // replaces the current scene by a fresh, unnamed, unchanged one
  // Makes next the current scene and hands back the one that was current (null when there was none).
  static std::unique_ptr<Tscene> replaceCurrent(std::unique_ptr<Tscene> next);

  const std::string &fileName() const { return fFile; }
  void setFileName(const std::string &f) { fFile = f; }
  // Whether anything changed since the scene was opened or saved. The core's callers pass (true, nullptr).
  bool isChanged(bool checkAll = true, const char *file = nullptr) const { return fChanged; }
  void setChanged(bool changed) { fChanged = changed; }

  Tmodel &model() { return fModel; }
  TsceneData *data(int slot);

  // Files the scene refers to: its own file, the files sourced while it was opened, and the modules' files.
  void createArchiveList(TstringArray &files, bool sorted = true) const;
  void addReferencedFile(const std::string &f);

  // Plug-ins the scene needs ("requires name version;") and its notes ("fileInfo key value;").
  using Tpairs = std::vector<std::pair<std::string, std::string>>;
  void addRequirement(const std::string &plugin, const std::string &version);
  const Tpairs &requirements() const { return fRequires; }
  void setFileInfo(const std::string &key, const std::string &value);
  const Tpairs &fileInfo() const { return fFileInfo; }

  // Statements that rebuild the scene in a fresh one (the modules' data in registration order).
  std::string writeScript() const;

  // Clients hear messages about the scene (kova's windows refresh on them).
  enum Message { kSceneKovaInitialized, kSceneKovaExiting, kSceneChanged };
  using Client = void (*)(Tscene &, Message);
  static void addClient(Client c);
  void notifyClients(Message m);

 private:
  std::string fFile;
  bool fChanged = false;
  Tmodel fModel;
  std::vector<std::unique_ptr<TsceneData>> fData;
  std::vector<std::string> fReferenced;
  Tpairs fRequires, fFileInfo;
};

// The model of the current scene, as the renderer and the batch render preparation take it.
struct TmodelList {
  static Tmodel *activeModel();
};
