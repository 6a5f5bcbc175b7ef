// The application object of kova: the entry flow (start-up, the window loop, exit), its idle handling and
// the window hook that lets go of the audio device when the application loses the user's attention.
#pragma once

class TkovaApp;
class Tconsole;

// The launcher's side of the application object. The window system's own application object (a wxApp) only
// exists once the interface starts, since the console modes must run where there is no display.
class CTestappApp {
 public:

  // The entry flow up to the window loop; false when the launch failed (the error box was shown).
  bool InitInstance(int argc, char **argv);
  // Ends the run: shutdown, windows, console. Returns 0.
  int ExitInstance();
  // Runs the window loop when the interface is up.
  void run();
  // The status the process ends with.
  int exitStatus() const { return fExitStatus; }
  bool guiStarted() const { return fGuiStarted; }

  // Idle time of the window loop: the core's idle handlers unless suspended; true when they want more.
  bool OnIdle(long count);
  void onActivateApp(bool active);

  TkovaApp *fApp = nullptr;
  Tconsole *fConsole = nullptr;

 private:
  bool startGui();
  void showStartError();
  void installWindowHook();

  int fArgc = 0;
  char **fArgv = nullptr;
  int fResult = 0;
  int fExitStatus = 0;
  bool fGuiStarted = false;
  bool fGuiFailed = false;
  bool fHookInstalled = false;
};

// The audio device of the application, given up when the application is deactivated.
struct TaudioLayer {
  static void acquire();
  static void releaseAudioLayer();
  static bool held();
};

// main of kova.
int kova_main(int argc, char **argv);
