// The application class of kova: TkovaApp with the window steps of an interactive run (start-up window,
// command window, layout, managers, colours, the interface teardown) and the quit that ends the window loop.
#include "gui_app.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/toplevel.h>

#include <cstdlib>

#include "command_window.h"
#include "environment.h"
#include "event_handler.h"
#include "interface_prefs.h"
#include "output_capture.h"
#include "scene.h"
#include "services.h"
#include "startup_window.h"
#include "ui_inventory.h"

namespace {
constexpr int msg_startup_message = 4198;  // the start-up window's first message
constexpr int msg_loading_layout = 4199;   // shown while the layout script runs
constexpr int msg_version_line = 4230;     // the start-up window's version line, with the version

void pump_events() {
  if (!wxTheApp) return;
  wxTheApp->Yield(true);
  while (wxTheApp->Pending())
    if (!wxTheApp->Dispatch()) break;
}

screen_rect work_area() {
  wxRect area = wxDisplay(0u).GetClientArea();
  return {area.x, area.y, area.width, area.height};
}

void close_startup_window(TkovaApp &app) {
  if (!app.fStartupWnd) return;
  app.fStartupWnd->Hide();
  app.fStartupWnd->Destroy();
  app.fStartupWnd = nullptr;
  pump_events();
}
}  // namespace

TkovaGuiApp::TkovaGuiApp(std::function<bool()> start_gui) : TkovaApp(kKova), fStartGui(std::move(start_gui)) {}

bool TkovaGuiApp::initGUI() {
  if (!fStartGui()) return false;
  fGuiUp = true;
  if (fShowSplash && !fStartupWnd) {
    const char *plugins = KovaGetEnv("KOVA_PLUG_IN_PATH");
    fStartupWnd = new TkovaStartupWnd(plugins ? plugins : "");
    fStartupWnd->setMessage(TstringIdNumber(msg_startup_message).str());
    fStartupWnd->setVersionLine(Tstring(TstringIdNumber(msg_version_line)).format(TbatchGlobals::kovaVersionString).str());
    fStartupWnd->Show();
    fStartupWnd->Raise();
    pump_events();
  }
  busy();
  fStarting = true;
  return true;
}

bool TkovaGuiApp::initGeneralInterface() {
  if (!Tapplication::initGUI()) return false;
  pump_events();
  return true;
}

void TkovaGuiApp::initColorTable() { TdisplayRGBColorAction::initDefaultColorTable(); }

bool TkovaGuiApp::initInterface() {
  // The command window, unless a reporter is already there: it shows what commands write.
  if (!commandReporter()) {
    auto *window = new TcommandWindow();
    window->place(command_window_rect(work_area()));
    std::string scripts = theUserScriptDirectory();
    if (!scripts.empty()) window->setScriptDirectory(scripts);
    setCommandReporter(window->makeReporter());
    output_capture::start([](const std::string &line, bool error) {
      if (auto *w = TcommandWindow::theCommandWindow()) w->append(line, error);
    });
  }

  bool result;
  fLayoutFailed = false;
  if (!Tscene::current()) {
    result = false;
  } else if (fLoadLayout) {
    const char *override_ui = KovaGetEnv("KOVA_OVERRIDE_UI");
    std::string layout = override_ui && *override_ui ? override_ui : "initialLayout.ksl";
    if (fStartupWnd) {
      fStartupWnd->setMessage(TstringIdNumber(msg_loading_layout).str());
      // The layout script may keep the program busy without a pause: the message is painted now, not
      // when the toolkit would next get round to it.
      pump_events();
      fStartupWnd->Refresh();
      fStartupWnd->Update();
      pump_events();
    }
    result = true;
    if (sourceFile(layout, 0) != 0) {
      fLayoutFailed = true;
      if (auto *w = TcommandWindow::theCommandWindow()) w->unStow();
    }
  } else {
    if (auto *w = TcommandWindow::theCommandWindow()) w->unStow();
    result = true;
  }

  close_startup_window(*this);

  if (!fLayoutFailed) {
    if (auto *engine = theCommandEngine()) engine->loading = true;
    TinterfaceManagers::create(keepDefaults());
    if (auto *engine = theCommandEngine()) engine->loading = false;
    if (result) initAfter();
  }
  notBusy();
  fStarting = false;
  quitIfAsked();
  return result;
}

void TkovaGuiApp::readColors() {
  TdisplayColorAction::readColors();
  TdisplayRGBColorAction::readColors();
  TcolorIndexAction::readColors();
}

void TkovaGuiApp::stowCommandWindow() {
  if (!fGuiUp) return;
  if (auto *w = TcommandWindow::theCommandWindow()) w->stow();
}

int TkovaGuiApp::quit(int force, Tstring *reason) {
  int result = TkovaApp::quit(force, reason);
  // The base quit ends the application; the window loop ends with it.
  if (quitRequested() && wxTheApp) wxTheApp->ExitMainLoop();
  return result;
}

void TkovaGuiApp::interfaceTeardown() {
  if (!fGuiUp) return;  // the interface never came up (no display)
  wxWindow *main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  TcommandWindow *command = TcommandWindow::theCommandWindow();
  if (theCommandEngine()) {
    executeCommand("hotBox -release", true, true, nullptr, 1, 0);
    std::string mainName;
    for (wxTopLevelWindow *w : gUIInventory.windows()) {
      if (w == main) {
        mainName = w->GetName().utf8_string();
        continue;
      }
      if (w == command || gUIInventory.ignoresDeleteUICmd(w)) continue;
      executeCommand(Tstring("deleteUI \"^1s\";").format(w->GetName().utf8_string()), true, true, nullptr, 1, 0);
    }
    // The main window goes last.
    executeCommand(Tstring("deleteUI \"^1s\";").format(mainName), true, true, nullptr, 1, 0);
  }
  TinterfaceManagers::release(keepDefaults());
  if (command) {
    gUIInventory.remove(command);
    // The window is the application's reporter through its reporter side, which outlives it harmlessly.
    output_capture::stop();
    command->Destroy();
  }
  close_startup_window(*this);  // still open when the application was made in batch form ("-b")
  TeventHandler::clearIdles();
}
