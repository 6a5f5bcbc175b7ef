// Creating and starting the application, and the base steps the launchers build on.
#include "application.h"

#include <cstdio>

#include "console.h"
#include "prefs.h"
#include "scene.h"

// Brings one application object from construction through create, start and quit. create makes the
// command engine and the undo manager, and start then runs the launcher's hooks and perhaps the
// prompt. quit only sets flags, on the application and on the engine, which start and execute
// check.
Tapplication *gTheApplication = nullptr;

void TbatchCommandReporter::report(const Tstring &text) {
  fputs(text.asChar(), stdout);
  fflush(stdout);
}

Tapplication::Tapplication() {
  gTheApplication = this;
}

Tapplication::~Tapplication() {
  deleteCommandEngine();
  if (gTheApplication == this) gTheApplication = nullptr;
}

void Tapplication::deleteCommandEngine() {
  // Cleared before the engine is freed, and only if it is this application's own, so an engine set
  // by another stays current.
  if (fEngine && theCommandEngine() == fEngine.get()) setTheCommandEngine(nullptr);
  fEngine.reset();
}

int Tapplication::create(bool batch) {
  fBatch = batch;
  registerBuiltinCommands();
  fEngine = std::make_unique<TcommandEngine>();
  setTheCommandEngine(fEngine.get());
  fUndo = std::make_unique<TundoManager>();
  initColorTable();
  return 0;
}

void Tapplication::start() {
  if (!initGeneral()) {
    // A later hook cannot undo this, since setExitStatus ignores 0.
    setExitStatus(1);
    return;
  }
  bool ok = fBatch ? initBatch() : initInterface();
  if (!ok) setExitStatus(1);
  // A prompt run reads statements from the console until its input ends or the application quits.
  if (ok && fBatch && fInteractive && Tconsole::fpConsole && !fQuitRequested)
    Tconsole::fpConsole->promptLoop(stdin);
}

int Tapplication::quit(int, Tstring *) {
  fQuitRequested = true;
  // Running text stops before its next statement; the engine is null before create and after
  // deleteCommandEngine.
  if (fEngine) fEngine->stopRequested = true;
  return 1;
}

bool TbaseApp::initGeneral() {
  return TglobalPrefMgr::optionVars() != nullptr;
}
bool TbaseApp::initBatch() {
  return true;
}
int TbaseApp::quit(int force, Tstring *reason) {
  return Tapplication::quit(force, reason);
}

void TbaseApp::reportString(const Tstring &text) {
  fputs(text.asChar(), stderr);
  fflush(stderr);
}
