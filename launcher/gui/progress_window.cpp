// Progress of long computations: the progress window, the computation registry that feeds it, and the
// preference basket that installs the window when the interface starts.
#include "progress_window.h"

#include <wx/app.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/time.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {
constexpr long long show_after_ms = 400;  // quicker computations never show the window

// Not owned. Null means no one listens, and begin, progress and end of Tcomputation then do
// nothing.
TprogressIndicator *registered_indicator = nullptr;
TprogressWindow *global_window = nullptr;
bool window_registered = false;  // the basket registers the window once

struct pending_basket {
  int priority;
  std::function<void()> run;
};
// The list is a local static, built on first use, so a TinitBasket constructed during static
// initialisation still finds it ready.
std::vector<pending_basket> &baskets() {
  static std::vector<pending_basket> list;
  return list;
}
}  // namespace

// The latest registration replaces the one before; the style argument is ignored.
void Tcomputation::registerProgressIndicator(TprogressIndicator *indicator, int) { registered_indicator = indicator; }
TprogressIndicator *Tcomputation::progressIndicator() { return registered_indicator; }
void Tcomputation::begin(const std::string &title) {
  if (registered_indicator) registered_indicator->begin(title);
}
void Tcomputation::progress(double fraction) {
  if (registered_indicator) registered_indicator->setProgress(fraction);
}
void Tcomputation::end() {
  if (registered_indicator) registered_indicator->end();
}

TprogressWindow *TprogressWindow::globalInstance() {
  if (!global_window) global_window = new TprogressWindow();
  return global_window;
}

// The indicator is unregistered while global_window still holds the address to compare with, so no
// later report reaches a destroyed window. Clearing window_registered lets registerProgressWindow
// install a new one.
void TprogressWindow::destroyGlobalInstance() {
  if (registered_indicator == global_window) registered_indicator = nullptr;
  if (global_window) global_window->Destroy();
  global_window = nullptr;
  window_registered = false;
}

TprogressWindow::TprogressWindow()
    : wxFrame(nullptr, wxID_ANY, "Progress", wxDefaultPosition, wxSize(360, 90),
              wxCAPTION | wxFRAME_TOOL_WINDOW | wxSTAY_ON_TOP, "progressWindow") {
  auto *panel = new wxPanel(this);
  fTitle = new wxStaticText(panel, wxID_ANY, "");
  fBar = new wxGauge(panel, wxID_ANY, 1000);
  auto *column = new wxBoxSizer(wxVERTICAL);
  column->Add(fTitle, 0, wxALL | wxEXPAND, 8);
  column->Add(fBar, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 8);
  panel->SetSizer(column);
  Centre();
}

// Only restarts the clock and the bar; showing is left to setProgress, so a computation that never
// reports progress never brings up the window.
void TprogressWindow::begin(const std::string &title) {
  fTitle->SetLabel(wxString::FromUTF8(title));
  fBar->SetValue(0);
  fStarted = wxGetLocalTimeMillis().GetValue();
}

void TprogressWindow::setProgress(double fraction) {
  // The delay counts only while hidden: a report at 399 ms is dropped, one at 400 ms shows the
  // window, and later ones go straight to the bar.
  if (!IsShown() && wxGetLocalTimeMillis().GetValue() - fStarted < show_after_ms) return;
  // The gauge runs to 1000, so 0.5 sets 500, and 1.7 is clamped to a full bar.
  fBar->SetValue(int(std::clamp(fraction, 0.0, 1.0) * 1000));
  if (!IsShown()) Show();
  Update();
  if (wxTheApp) wxTheApp->SafeYieldFor(nullptr, wxEVT_CATEGORY_UI);  // paint, nothing the user could start
}

void TprogressWindow::end() {
  if (IsShown()) Hide();
}

TinitBasket::TinitBasket(int priority, std::function<void()> run) {
  baskets().push_back({priority, std::move(run)});
}

void TinitBasket::runAll() {
  // Taking the list out first means each basket runs once, and one added by a running basket waits
  // for the next runAll.
  auto list = std::move(baskets());
  baskets().clear();
  // Lower numbers run first; equal priorities keep their order of registration.
  std::stable_sort(list.begin(), list.end(),
                   [](const pending_basket &a, const pending_basket &b) { return a.priority < b.priority; });
  for (auto &b : list) b.run();
}

void TkovaBasket::registerProgressWindow() {
  if (window_registered) return;
  window_registered = true;
  Tcomputation::registerProgressIndicator(TprogressWindow::globalInstance()->progressIndicator(), 1);
}

void registerKovaBasket() {
  // Being static, the basket is queued by the first call only; its body waits for runAll.
  static TinitBasket basket(10, [] {
    auto kova_basket = std::make_unique<TkovaBasket>();
    kova_basket->registerProgressWindow();
    TglobalPrefMgr::fBasketList.push_back(std::move(kova_basket));
  });
}
