// The application classes of the core: Tapplication creates and starts the application and calls the
// launcher's virtual hooks; TbaseApp adds the base start-up and quit steps the launchers build on.
#pragma once

#include <memory>

#include "command_engine.h"
#include "tstring.h"

class TundoManager {
 public:
  void flush() { fQueued = 0; }
  void setEnabled(bool on) { fEnabled = on; }
  bool enabled() const { return fEnabled; }
  void note() { ++fQueued; }

 private:
  bool fEnabled = true;
  int fQueued = 0;
};

// Receives the reports of commands run by the application (batch: standard streams).
class TcommandReporter {
 public:
  virtual ~TcommandReporter() = default;
  virtual void report(const Tstring &text) = 0;
};
class TbatchCommandReporter : public TcommandReporter {
 public:
  void report(const Tstring &text) override;
};

class Tapplication {
 public:
  enum TquitForce { kQuitNormal = 0, kQuitNoSceneCheck = 1, kQuitForced = 2 };
  Tapplication();
  virtual ~Tapplication();

  // Makes the command engine, the undo manager and the first scene, registers the built-in commands and the
  // console flag; returns 0 on success.
  int create(bool batch);
  // Runs the start-up hooks (initGeneral, then initBatch or initInterface); in an interactive console run,
  // then reads statements from the console until the input ends or the application quits.
  void start();

  // The hooks the core calls, in the order of their slots (the launcher overrides them).
  virtual int quit(int force, Tstring *reason = nullptr);
  virtual bool validEnvironment() { return true; }
  virtual bool initBatch() = 0;
  virtual bool initInterface() = 0;
  virtual bool initGeneral() = 0;
  virtual void shutdown(int) = 0;
  virtual bool initAfter() = 0;
  virtual int parseRenderFlags(int argc, char **argv, int first, bool &usage, const char *projFlag) = 0;
  virtual int startUp() = 0;
  virtual void initColorTable() {}
  virtual void readUserPrefs() = 0;
  virtual bool initGUI() { return true; }
  virtual void initProjectsDir() = 0;

  bool isBusy() const { return fBusy > 0; }
  void busy() { ++fBusy; }
  void notBusy() {
    if (fBusy > 0) --fBusy;
  }
  bool batch() const { return fBatch; }
  bool interactive() const { return fInteractive; }
  void setInteractive(bool on) { fInteractive = on; }
  bool keepDefaults() const { return fKeepDefaults; }
  void setKeepDefaults(bool on) { fKeepDefaults = on; }
  void setSaveFileOnCrash(bool on) { fSaveFileOnCrash = on; }
  bool quitRequested() const { return fQuitRequested; }

  TcommandEngine *commandEngine() { return fEngine.get(); }
  TundoManager *undoManager() { return fUndo.get(); }
  void deleteCommandEngine();
  void deleteUndoManager() { fUndo.reset(); }
  TcommandReporter *commandReporter() { return fReporter.get(); }
  void setCommandReporter(std::unique_ptr<TcommandReporter> r) { fReporter = std::move(r); }

  // The status the process should end with: 0 unless the launcher or the core recorded a failure.
  int exitStatus() const { return fExitStatus; }
  void setExitStatus(int status) {
    if (status != 0) fExitStatus = status;
  }

 protected:
  bool fQuitRequested = false;

 private:
  bool fBatch = true;
  bool fInteractive = false;
  bool fKeepDefaults = false;
  bool fSaveFileOnCrash = true;
  int fBusy = 0;
  int fExitStatus = 0;
  std::unique_ptr<TcommandEngine> fEngine;
  std::unique_ptr<TundoManager> fUndo;
  std::unique_ptr<TcommandReporter> fReporter;
};

class TbaseApp : public Tapplication {
 public:
  // The base steps: preference item and the first scene (initGeneral), the batch reporter (initBatch), and
  // nothing more (initAfter). quit ends the application: it stops the engine and the prompt.
  bool initGeneral() override;
  bool initBatch() override;
  bool initAfter() override { return true; }
  int quit(int force, Tstring *reason = nullptr) override;
  static void reportString(const Tstring &text);  // dependency-cycle reports in batch runs
};

extern Tapplication *gTheApplication;
