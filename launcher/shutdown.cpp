// The end of a run: the quit check and the teardown both launchers run at exit.
#include <algorithm>

#include "command_engine.h"
#include "environment.h"
#include "journal.h"
#include "kova_app.h"
#include "prefs.h"
#include "scene.h"
#include "services.h"

namespace {
// Set while a quit is being processed, so that a second request during the first is refused.
bool quit_guard = false;

// The reason is optional, but -1 is returned either way; quitIfAsked relies on that value to show
// the message.
int refuse(Tstring *reason, int message) {
  if (reason) *reason = TstringIdNumber(message);
  return -1;
}
}  // namespace

// Returns -1 when refused, 0 when the user cancels and 1 when the quit is put off until start-up
// ends; otherwise the base class decides.
int TkovaApp::quit(int force, Tstring *reason) {
  if (force == kQuitForced) return TbaseApp::quit(force, reason);
  if (isBusy() && !gBatchMode) {
    if (!fStarting) return refuse(reason, 4224);
    if (fPendingQuit < 0) displayInfo(Tstring("Kova quits when its start-up ends."));
    // Repeated requests merge into one that keeps the larger force value.
    fPendingQuit = std::max(fPendingQuit, force);
    return 1;
  }
  if (quit_guard) return refuse(reason, 4223);
  quit_guard = true;
  Tscene *scene = Tscene::current();
  if (force == kQuitNormal && scene && scene->isChanged(true, nullptr)) {
    if (gBatchMode) {
      quit_guard = false;
      return refuse(reason, 4225);
    }
    if (TkslCmdResult *r = executeCommandWithResult(Tstring("saveChanges(\"\");"), false, true)) {
      // Starts at 1, so only an answer of 0 that was really read cancels the quit.
      int answer = 1;
      bool cancelled = r->getResult(answer) && answer == 0;
      delete r;
      if (cancelled) {
        // Each early way out after the guard is set must clear it, or later unforced quits would
        // be refused.
        quit_guard = false;
        return 0;
      }
    }
  }
  if (!gBatchMode) {
    stowCommandWindow();
    if (!keepDefaults()) executeCommand(Tstring("savePrefs;"), false, true, nullptr, 1, 0);
  }
  int result = TbaseApp::quit(force, reason);
  quit_guard = false;
  return result;
}

void TkovaApp::quitIfAsked() {
  if (fPendingQuit < 0) return;
  int force = fPendingQuit;
  // Cleared before quit runs, so one request is not processed twice.
  fPendingQuit = -1;
  Tstring reason;
  if (quit(force, &reason) == -1) displayError(reason);
}

void TkovaApp::shutdown(int) {
  // Commands must run before deleteCommandEngine further down.
  if (!gBatchMode) executeCommand(Tstring("docServer -stop"), true, true, nullptr, 1, 0);
  if (Tscene *scene = Tscene::current()) scene->notifyClients(Tscene::kSceneKovaExiting);
  if (!gBatchMode) interfaceTeardown();
  if (TprefOptionVars *vars = TglobalPrefMgr::optionVars()) vars->removeAllVars();
  delete Tjournal::theJournal;
  Tjournal::theJournal = nullptr;
  deleteCommandEngine();
  deleteUndoManager();
  TglobalPrefMgr::cleanUp();
  TmallocAllocator::purge();
  TpyramidInventory::freeAllPyramids();
  TmtThreadPool::shutdownPool();
}
