// The command window: statements of the command language typed by the user, their output and errors.
#include "command_window.h"

#include <wx/app.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "command_engine.h"
#include "environment.h"
#include "event_handler.h"
#include "file_write.h"
#include "prefs.h"
#include "ui_inventory.h"

namespace {
TcommandWindow *the_window = nullptr;

// The history lives in the user's kova folder, bounded by the preference commandWindowHistory.
std::string history_file() {
  return theAppDirectory() + "commandHistory";
}

size_t history_bound() {
  TprefOptionVars *vars = TglobalPrefMgr::optionVars();
  const TkslValue *bound = vars ? vars->getVar("commandWindowHistory") : nullptr;
  return bound ? size_t(std::max(0LL, bound->asInt())) : 1000;
}

// Busy: the start-up still runs, or a statement is running (a dialog or a progress pause dispatches events).
bool application_busy() {
  TcommandEngine *engine = theCommandEngine();
  return (gTheApplication && gTheApplication->isBusy()) || (engine && engine->depth() > 0);
}

// The application's command output goes to standard output, which the window shows line by line (see
// output_capture) and which still reaches the terminal the program was started from.
class TcommandWindowReporter : public TcommandReporter {
 public:
  void report(const Tstring &text) override {
    std::fputs(text.asChar(), stdout);
    if (text.isEmpty() || text.str().back() != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
  }
};
}  // namespace

TcommandWindow *TcommandWindow::theCommandWindow() {
  return the_window;
}

TcommandWindow::TcommandWindow()
    : wxFrame(nullptr, wxID_ANY, "Command", wxDefaultPosition,
              wxSize(command_window_width, command_window_height), wxDEFAULT_FRAME_STYLE, "commandWindow") {
  auto *panel = new wxPanel(this);
  fOutput =
      new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                     wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP, wxDefaultValidator, "commandOutput");
  fInput = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER,
                          wxDefaultValidator, "commandInput");
  wxFont fixed(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE));
  fOutput->SetFont(fixed);
  fInput->SetFont(fixed);
  auto *column = new wxBoxSizer(wxVERTICAL);
  column->Add(fOutput, 1, wxEXPAND);
  column->Add(fInput, 0, wxEXPAND | wxTOP, 2);
  panel->SetSizer(column);
  fInput->Bind(wxEVT_TEXT_ENTER, &TcommandWindow::onEnter, this);
  fInput->Bind(wxEVT_KEY_DOWN, &TcommandWindow::onInputKey, this);
  fHistory.set_bound(history_bound());
  if (std::ifstream in(history_file(), std::ios::binary); in) {
    std::stringstream text;
    text << in.rdbuf();
    fHistory.read_text(text.str());
  }
  Bind(wxEVT_CLOSE_WINDOW, &TcommandWindow::onClose, this);
  // Shown, the window is there to be typed into.
  Bind(wxEVT_SHOW, [this](wxShowEvent &event) {
    if (event.IsShown()) fInput->SetFocus();
    event.Skip();
  });
  the_window = this;
  gUIInventory.add(this);
  TeventHandler::addIdle([] {
    if (the_window) the_window->runWaiting();
    return false;
  });
}

TcommandWindow::~TcommandWindow() {
  gUIInventory.remove(this);
  if (the_window == this) the_window = nullptr;
}

void TcommandWindow::place(const screen_rect &rect) {
  SetSize(rect.left, rect.top, rect.width, rect.height);
}

std::unique_ptr<TcommandReporter> TcommandWindow::makeReporter() {
  return std::make_unique<TcommandWindowReporter>();
}

void TcommandWindow::append(const std::string &text, bool error) {
  std::string line = text;
  if (line.empty() || line.back() != '\n') line += '\n';
  if (error) fOutput->SetDefaultStyle(wxTextAttr(wxColour(200, 0, 0)));
  fOutput->AppendText(wxString::FromUTF8(line));
  if (error) fOutput->SetDefaultStyle(wxTextAttr(fOutput->GetForegroundColour()));
}

std::string TcommandWindow::history() const {
  return fOutput->GetValue().utf8_string();
}

void TcommandWindow::runStatement(const std::string &text, bool echo) {
  if (text.find_first_not_of(" \t") == std::string::npos) return;
  if (echo) append(text);
  TkslCmdResult result;
  if (executeCommand(text, true, true, &result, 1, 0) == 0 && result.resultType() != TkslCmdResult::kNone) {
    std::printf("// Result: %s\n", result.display().c_str());
    std::fflush(stdout);
  }
}

void TcommandWindow::onEnter(wxCommandEvent &) {
  std::string text = fInput->GetValue().utf8_string();
  fInput->Clear();
  fHistory.set_bound(history_bound());
  fHistory.add(text);
  saveHistory();
  if (text.find_first_not_of(" \t") == std::string::npos) return;
  if (application_busy() || !fWaiting.empty()) {
    append(text + "   // runs when Kova is free");
    fWaiting.push_back(text);
    runWaiting();
    return;
  }
  runStatement(text);
}

void TcommandWindow::runWaiting() {
  while (!fWaiting.empty() && !application_busy() && !(gTheApplication && gTheApplication->quitRequested())) {
    std::string text = std::move(fWaiting.front());
    fWaiting.pop_front();
    runStatement(text, false);
  }
}

// Up and Down walk the history and keep the focus in the field (the toolkit would move it on).
void TcommandWindow::onInputKey(wxKeyEvent &event) {
  int key = event.GetKeyCode();
  if (key != WXK_UP && key != WXK_DOWN && key != WXK_NUMPAD_UP && key != WXK_NUMPAD_DOWN) {
    event.Skip();
    return;
  }
  bool up = key == WXK_UP || key == WXK_NUMPAD_UP;
  std::optional<std::string> shown = up ? fHistory.older(fInput->GetValue().utf8_string()) : fHistory.newer();
  if (shown) {
    fInput->ChangeValue(wxString::FromUTF8(*shown));
    fInput->SetInsertionPointEnd();
  }
}

void TcommandWindow::saveHistory() {
  std::string error;
  if (!writeWholeFile(history_file(), fHistory.text(), error))
    append("Cannot keep the command history in " + history_file() + ": " + error, true);
}

void TcommandWindow::onClose(wxCloseEvent &event) {
  // The command window as the only window stands for the application; otherwise closing only hides it.
  if (wxTheApp && wxTheApp->GetTopWindow() == this && event.CanVeto()) {
    event.Veto();
    CallAfter([] { executeCommand("quit", false, true, nullptr, 1, 0); });
    return;
  }
  if (event.CanVeto()) {
    event.Veto();
    stow();
    return;
  }
  Destroy();
}
