// TkovaApp, the launchers' application class: the command line, the start-up steps, quit and shutdown.
// kovabatch uses it as it is; kova derives from it and overrides the window hooks below.
#pragma once

#include <string>

#include "application.h"
#include "tstring.h"

class TkovaStartupWnd;

class TkovaApp : public TbaseApp {
 public:
  // kova: the graphical launcher (console flag starts false); kovabatch: the console twin.
  enum Program { kKova, kKovabatch };
  explicit TkovaApp(Program program = kKovabatch);
  ~TkovaApp() override;

  // The slots of the core (Parts of the launcher).
  int quit(int force, Tstring *reason = nullptr) override;
  bool initBatch() override;
  bool initInterface() override;  // kova overrides; here the batch form of the layout-less interface
  bool initGeneral() override;
  void shutdown(int) override;
  bool initAfter() override;
  int parseRenderFlags(int argc, char **argv, int first, bool &usage, const char *projFlag) override;
  int startUp() override;
  void initColorTable() override {}
  void readUserPrefs() override;
  bool initGUI() override { return true; }  // kova shows its start-up window
  void initProjectsDir() override;

  // Window steps of kova, called by the shared steps above only when gBatchMode is off; nothing here.
  // initGeneral step 7: the base interface set-up and the pending window events; when it answers true the
  // shared step goes on with initialPlugins.ksl and the node initialisation.
  virtual bool initGeneralInterface() { return true; }
  // initAfter step 9: read the three colour sets.
  virtual void readColors() {}
  // quit step 5: hide the command window.
  virtual void stowCommandWindow() {}
  // shutdown step 3: windows, hotkeys, named commands, reporters.
  virtual void interfaceTeardown() {}

  Program program() const { return fProgram; }

  // Prepares and runs the batch render of the open scene (render mode, after the scene is open).
  // Returns 0 when rendered, -1 when the preparation stopped, else the renderer's status.
  int prepareBatchRender();

  // Fields of the command line, in declaration order.
  bool fCommandGiven = false;
  Tstring fCommand;
  bool fScriptGiven = false;
  bool fRecover = false;
  Tstring fScriptPath;
  bool fSceneFileGiven = false;
  Tstring fSceneFile;
  bool fRenderMode = false;
  bool fContinueOnRenderErrors = false;
  bool fLoadLayout = true;
  bool fArchiveGiven = false;
  Tstring fArchiveFile;
  bool fOptimizeMode = false;
  Tstring fOptimizeOutputFile;
  bool fShowSplash = true;
  TkovaStartupWnd *fStartupWnd = nullptr;
  bool fCleanUpScene = true;
  bool fMakeBotFiles = true;
  int fBotResolution = 512;
  Tstring fBotLocation;
  bool fTessFreezeGiven = false;
  double fTessStart = 0, fTessEnd = 0, fTessBy = 0;

  // Parser state kept after startUp: the console flag (argument of create) and whether the usage text was
  // caused by a bad command line (kovabatch then ends with status 1; "-help" alone ends with 0).
  bool fConsoleFlag = false;
  bool fCommandLineError = false;

  // kova's interface is busy while it starts; a quit asked for then (by -command, a start-up script or the
  // command window) is kept here, the strongest force asked, and done when the start-up ends.
  bool fStarting = false;
  int fPendingQuit = -1;
  // Does the kept quit, if any (the end of kova's start-up).
  void quitIfAsked();

 private:
  Program fProgram;
  int runOptimizeParser(int argc, char **argv, int first);
  bool ensureRendering();
};

// The pre-scan of kovabatch's main: "-builder" and "-interactor" set impersonateBuilder.
void prescanKovabatch(int argc, char **argv);
// The pre-scan of kova: "-render", "-prompt" and "-batch" set gBatchMode ("-prompt" also sets *prompt);
// "-builder" and "-interactor" set impersonateBuilder.
void prescanKova(int argc, char **argv, bool *prompt);
// The cut number "%04d%02d%02d%04d" of a product version's four halves.
std::string formatCutIdentifier(const unsigned short parts[4]);
