// The start-up steps the core calls: general set-up and start-up scripts, user preferences, the projects
// directory, the batch set-up, and what the command line asked for once the application runs.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "console.h"
#include "environment.h"
#include "journal.h"
#include "kova_app.h"
#include "prefs.h"
#include "scene.h"
#include "services.h"

namespace {
const char *const kPrefHeader = "//Kova Ubrant Edition Preference 5.00 (Release 1)\n//\n//\n";
constexpr float kPrefVersion = 5.0f;

// Texts put into command statements go in as quoted, escaped strings: a name can never end the string and
// add commands of its own.
std::string quoted(const Tstring &text) {
  return TkslValue::text(text.str()).source();
}

int run(const std::string &text) {
  return executeCommand(Tstring(text), true, true, nullptr, 1, 0);
}

void initial_state() {
  if (gTheApplication && gTheApplication->undoManager()) gTheApplication->undoManager()->flush();
}

// Render mode ends the process at once when its scene cannot be opened.
[[noreturn]] void end_process(int status) {
  fflush(stdout);
  fflush(stderr);
  if (Tconsole::fpConsole) Tconsole::fpConsole->WaitForShutdown();
  exit(status);
}
}  // namespace

bool TkovaApp::initGeneral() {
  TglobalPrefMgr::setDirectory(thePreferenceDirectory());
  TglobalPrefMgr::setHeader(kPrefHeader);
  TglobalPrefMgr::setCurrentPrefVersion(kPrefVersion);
  if (!TbaseApp::initGeneral()) return false;
  initial_state();
  if (!TglobalTranslator::newFile() || !Tscene::current()) return false;
  sourceFile("createPreferencesOptVars.ksl", 0);
  sourceFile("createGlobalOptVars.ksl", 0);
  if (!keepDefaults()) {
    readUserPrefs();
    initProjectsDir();
  }
  sourceFile("initialStartup.ksl", 0);
  if (fProgram == kKova && !gBatchMode && initGeneralInterface()) {
    TdependGraph::setDynamicInitializeMode(false);
    sourceFile("initialPlugins.ksl", 0);
    TdependGraph::sInitializeNodes();
  }
  if (TresourceQuery::getOperatingSystem() == 16) {
    const char *text =
        "This software is intended to run under Mac OS X.  Support for Mac OS 9 has not been tested and may "
        "be "
        "unstable.  Use at your own risk.";
    if (gBatchMode)
      printf("%s\n", text);
    else
      displayWarning(Tstring(text));
  }
  initial_state();
  if (!gBatchMode) sourceFile("initialGUI.ksl", 0);
  return true;
}

void TkovaApp::readUserPrefs() {
  std::string path = TglobalPrefMgr::directory() + "userPrefs.ksl";
  TglobalPrefMgr::keepRefusedFile(false);
  if (FILE *f = fopen(path.c_str(), "r")) {
    char line[1024] = "";
    float version = 0, release = 0;
    char word[256] = "";
    int fields = 0;
    // The release word is read into a fixed buffer: its width is bounded.
    if (fgets(line, sizeof line, f))
      fields = sscanf(line, "//Kova Ubrant Edition Preference %f (%255s %f)\n", &version, word, &release);
    fclose(f);
    if (fields == 3 && std::fabs(version - kPrefVersion) <= 0.00001f) {
      if (sourceFile(Tstring(path), 0) != 0) displayError(TstringIdNumber(4205));
    } else if (fields == 3) {
      Tstring msg = version > 4.99999f ? Tstring(TstringIdNumber(4204))
                                       : Tstring(TstringIdNumber(4201)) + TstringIdNumber(4202);
      displayError(msg + TstringIdNumber(4203) + Tstring("userPrefs.ksl\n"));
      TglobalPrefMgr::keepRefusedFile(true);
    } else {
      displayError(TstringIdNumber(4200));
      TglobalPrefMgr::keepRefusedFile(true);
    }
  }
  executeCommand(Tstring("evalDeferred(\"pluginInfo -loadPluginPrefs\");"), false, true, nullptr, 1, 0);
}

void TkovaApp::initProjectsDir() {
  if (KovaGetEnv("KOVA_PROJECTS_DIR")) return;
  TprefOptionVars *vars = TglobalPrefMgr::optionVars();
  const TkslValue *dir = vars ? vars->getVar("ProjectsDir") : nullptr;
  if (dir && theProjectDirectory()) theProjectDirectory()->makeAndSet(dir->asText());
}

bool TkovaApp::initBatch() {
  if (!TbaseApp::initBatch()) return false;
  setCommandReporter(std::make_unique<TbatchCommandReporter>());
  initAfter();
  return true;
}

bool TkovaApp::initInterface() {
  // The window steps are kova's; a console run has only what follows them.
  bool ok = initAfter();
  notBusy();
  return ok;
}

bool TkovaApp::initAfter() {
  if (!TbaseApp::initAfter()) return false;
  if (fRenderMode) {
    run("undoInfo -st off");
    setSaveFileOnCrash(false);
    TbaseAccessor::appSendRenderProgressInfo("", 0);
  }
  if (!keepDefaults()) {
    Tstring setup;
    if (searchScriptPathForFile(Tstring("userSetup.ksl"), &setup)) sourceFile(setup, 0);
  }
  if (Tscene *scene = Tscene::current()) scene->notifyClients(Tscene::kSceneKovaInitialized);

  if (fSceneFileGiven) {
    if (run("file -f -o " + quoted(fSceneFile) + ";") != 0) {
      if (fRenderMode && !fContinueOnRenderErrors) end_process(1);
      setExitStatus(1);
    }
  } else {
    run("file -f -new");
  }
  if (!gBatchMode) sourceFile("initAfter.ksl", 0);
  if (fRenderMode && prepareBatchRender() != 0) setExitStatus(1);

  if (fOptimizeMode) {
    if (fCleanUpScene) run("cleanUpScene 3");
    if (fMakeBotFiles)
      run(Tstring("botifyAll 1 ^1d ^2s 1 1").format(fBotResolution, quoted(fBotLocation)).str());
    if (fTessFreezeGiven) {
      char s[3][64];
      snprintf(s[0], sizeof s[0], "%g", fTessStart);
      snprintf(s[1], sizeof s[1], "%g", fTessEnd);
      snprintf(s[2], sizeof s[2], "%g", fTessBy);
      run(TstringIdNumber(4231).format(s[0], s[1], s[2]).str());
    }
    if (run("file -f -ea -type kovaUbr " + quoted(fOptimizeOutputFile)) != 0) setExitStatus(1);
  }

  if (!gBatchMode && !keepDefaults()) readColors();

  Tjournal::setInitialState(false);
  if (!Tjournal::theJournal) {
    if (!gBatchMode || interactive()) {
      new Tjournal;  // stays until shutdown
    } else if (fRecover) {
      auto *journal = new Tjournal;  // replays while it is made
      if (journal->replayStatus() != 0) setExitStatus(1);
      delete journal;
    }
  }

  // In a batch run the command and the script are the work: their failure is the run's.
  bool batchWork = gBatchMode && !interactive();
  if (fCommandGiven && executeCommand(fCommand, true, true, nullptr, 1, 0) != 0 && batchWork)
    setExitStatus(1);
  if (fScriptGiven && sourceFile(fScriptPath, 0) != 0 && batchWork) setExitStatus(1);

  // A scene that cannot be opened has no list: the scene current instead is not the one asked about.
  if (fArchiveGiven && run("file -f -o " + quoted(fArchiveFile) + ";") != 0) {
    setExitStatus(1);
  } else if (fArchiveGiven) {
    TstringArray files;
    if (Tscene *scene = Tscene::current()) scene->createArchiveList(files, true);
    for (auto &f : files) printf("%s\n", f.asChar());
    if (TkslCmdResult *r = executeCommandWithResult(Tstring("pluginInfo -q -pluginsInUse"), true, true)) {
      TstringArray pairs;
      if (r->getResult(pairs) && !pairs.empty() && pairs.size() % 2 == 0)
        for (size_t k = 0; k < pairs.size(); k += 2)
          printf("plugin: %s version: %s\n", pairs[k].asChar(), pairs[k + 1].asChar());
      delete r;
    }
    fflush(stdout);
  }

  if (undoManager()) undoManager()->flush();

  TprefOptionVars *vars = TglobalPrefMgr::optionVars();
  if (!gBatchMode && !KovaGetEnv("KOVA_HELP_URL") && vars) {
    const TkslValue *url = vars->getVar("helpUrl");
    if (!url || url->asText().empty()) run("docServer -start");
  }
  return true;
}
