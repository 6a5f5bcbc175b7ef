// The application object of kova: the entry flow (start-up, the window loop, exit), its idle handling and
// the window hook that lets go of the audio device when the application loses the user's attention.
#include "kova_instance.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "command_engine.h"
#include "command_window.h"
#include "console.h"
#include "environment.h"
#include "event_handler.h"
#include "gui_app.h"
#include "interface_prefs.h"
#include "main_window.h"
#include "progress_window.h"
#include "save_prefs_groups.h"
#include "services.h"
#include "ui_inventory.h"
#include "xpm_picker.h"

namespace {
constexpr int msg_cannot_start = 4226;
constexpr int msg_application_name = 4232;

// Whether the application holds the audio device; nothing in this core plays sound, so it is never taken,
// but the hook keeps its promise to let it go.
bool audio_held = false;
}  // namespace

void TaudioLayer::acquire() { audio_held = true; }
void TaudioLayer::releaseAudioLayer() { audio_held = false; }
bool TaudioLayer::held() { return audio_held; }

namespace {
// The window system's application object: it hands idle time and activation changes to the launcher's.
class TkovaWxApp : public wxApp {
 public:
  explicit TkovaWxApp(CTestappApp &owner) : fOwner(owner) {
    SetExitOnFrameDelete(false);  // the application ends when it quits, not when a window closes
    Bind(wxEVT_IDLE, &TkovaWxApp::onIdle, this);
    Bind(wxEVT_ACTIVATE_APP, &TkovaWxApp::onActivate, this);
  }
  bool OnInit() override { return true; }

 private:
  void onIdle(wxIdleEvent &event) {
    if (fOwner.OnIdle(0)) event.RequestMore();
    event.Skip();
  }
  void onActivate(wxActivateEvent &event) {
    fOwner.onActivateApp(event.GetActive());
    event.Skip();
  }
  CTestappApp &fOwner;
};
}  // namespace

bool CTestappApp::startGui() {
  if (fGuiStarted) return true;
  if (fGuiFailed) return false;
  // The window system may take its own options out of the words; the launcher's words stay as they are.
  static std::vector<char *> words;
  words.assign(fArgv, fArgv + fArgc);
  words.push_back(nullptr);
  int count = fArgc;
  wxApp::SetInstance(new TkovaWxApp(*this));
  if (!wxEntryStart(count, words.data())) {  // deletes the application object when it fails
    fGuiFailed = true;
    return false;
  }
  fGuiStarted = true;
  wxInitAllImageHandlers();
  TinitBasket::runAll();
  registerLayoutCommands();
  registerInterfacePrefCommands();
  installSavePrefsGroups();
  installXpmPickerDialog();
  TeventHandler::addIdle([] {
    if (auto *engine = theCommandEngine()) engine->runDeferred();
    return false;
  });
  TeventHandler::addIdle(refreshPreviews);
  return true;
}

void CTestappApp::showStartError() {
  std::string text = TstringIdNumber(msg_cannot_start).str();
  std::fprintf(stderr, "%s\n", text.c_str());
  // A console run (a render node, a batch job) must not wait for someone to close a box.
  if (!gBatchMode && startGui()) wxMessageBox(wxString::FromUTF8(text), "Error", wxOK | wxICON_ERROR | wxSTAY_ON_TOP);
}

bool CTestappApp::InitInstance(int argc, char **argv) {
  fArgc = argc;
  fArgv = argv;
  Tenvironment::setArgc(argc);
  Tenvironment::setArgv(argv);
  bool prompt = false;
  prescanKova(argc, argv, &prompt);

  TbatchGlobals::createVersionNumberStrings();
  std::string name = TstringIdNumber(msg_application_name).str();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  TbatchGlobals::setApplicationName(strdup(name.c_str()));  // the core keeps it for the whole run

  fConsole = new Tconsole(prompt);
  TKovaEnvironment::initializeKovaEnvironment();
  InitAnnexaDll();
  TdependGraph::configNode();

  registerKovaBasket();
  auto *app = new TkovaGuiApp([this] { return startGui(); });
  fApp = app;
  fResult = app->startUp();
  switch (fResult) {
    case -1:
      showStartError();
      fExitStatus = 1;
      return false;
    case 0:
      if (!gBatchMode && !fGuiStarted) {
        // The interface needs a display; the console modes do not.
        std::fprintf(stderr,
                     "kova: cannot open the display for the interface; -batch, -prompt and -render run without "
                     "one.\n");
        fExitStatus = 1;
        return false;
      }
      app->start();
      fExitStatus = app->exitStatus();
      installWindowHook();
      break;
    default:
      fConsole->WaitForShutdown();
      fExitStatus = app->fCommandLineError ? 1 : 0;
      break;
  }
  return true;
}

void CTestappApp::installWindowHook() {
  if (!fGuiStarted) return;
  // Without a main window from the layout, the command window is the main window.
  auto *top = dynamic_cast<wxTopLevelWindow *>(wxTheApp->GetTopWindow());
  if (!top || !gUIInventory.contains(top)) wxTheApp->SetTopWindow(TcommandWindow::theCommandWindow());
  fHookInstalled = wxTheApp->GetTopWindow() != nullptr;
}

void CTestappApp::run() {
  // Only an interactive application that started and has not quit yet lives on in the window loop.
  if (!fGuiStarted || fResult != 0 || !fApp || fApp->batch() || fApp->quitRequested()) return;
  wxTheApp->OnRun();
  fExitStatus = fApp->exitStatus();
}

bool CTestappApp::OnIdle(long) {
  bool more = false;
  if (TeventHandler::fIdleEventsSuspended <= 0) more = TeventHandler::doIdles();
  if (fApp && fApp->quitRequested() && wxTheApp->IsMainLoopRunning()) wxTheApp->ExitMainLoop();
  return more;
}

void CTestappApp::onActivateApp(bool active) {
  // The window hook: the application losing activation lets go of the audio device.
  if (fHookInstalled && !active) TaudioLayer::releaseAudioLayer();
}

int CTestappApp::ExitInstance() {
  if (fApp) {
    fApp->shutdown(0);
    fExitStatus = std::max(fExitStatus, fApp->exitStatus());
    delete fApp;
    fApp = nullptr;
  }
  g_bClosing = 1;
  if (fGuiStarted) {
    TprogressWindow::destroyGlobalInstance();
    for (wxWindow *w : std::vector<wxWindow *>(wxTopLevelWindows.begin(), wxTopLevelWindows.end())) w->Destroy();
    while (wxTheApp->Pending()) wxTheApp->Dispatch();
    wxTheApp->ProcessIdle();  // windows destroyed above are deleted at idle time
  }
  delete fConsole;
  fConsole = nullptr;
  return 0;
}

int kova_main(int argc, char **argv) {
  CTestappApp app;
  if (app.InitInstance(argc, argv)) app.run();
  app.ExitInstance();
  if (app.guiStarted()) wxEntryCleanup();
  return app.exitStatus();
}
