// Progress of long computations: the progress window, the computation registry that feeds it, and the
// preference basket that installs the window when the interface starts.
#pragma once

#include <wx/frame.h>

#include <functional>
#include <string>

#include "prefs.h"

class wxGauge;
class wxStaticText;

// What shows the progress of a computation.
class TprogressIndicator {
 public:
  virtual ~TprogressIndicator() = default;
  virtual void begin(const std::string &title) = 0;
  virtual void setProgress(double fraction) = 0;  // 0 to 1
  virtual void end() = 0;
};

// Long computations report here; the registered indicator shows it.
struct Tcomputation {
  static void registerProgressIndicator(TprogressIndicator *indicator, int style);
  static TprogressIndicator *progressIndicator();
  static void begin(const std::string &title);
  static void progress(double fraction);
  static void end();
};

// A small window with the computation's title and a bar; it appears only when a computation lasts longer
// than a moment, so that quick ones do not flash it.
class TprogressWindow : public wxFrame, public TprogressIndicator {
 public:
  static TprogressWindow *globalInstance();
  static void destroyGlobalInstance();
  TprogressIndicator *progressIndicator() { return this; }

  void begin(const std::string &title) override;
  void setProgress(double fraction) override;
  void end() override;

 private:
  TprogressWindow();
  wxStaticText *fTitle = nullptr;
  wxGauge *fBar = nullptr;
  long long fStarted = 0;  // milliseconds
};

// Baskets the launcher registers at start, run in priority order when the interface comes up.
struct TinitBasket {
  TinitBasket(int priority, std::function<void()> run);
  static void runAll();
};

// The launcher's preference basket: it installs the progress window (once).
class TkovaBasket : public TglobalPrefMgr::Tbasket {
 public:
  void registerProgressWindow();
};
// Registers the launcher's init basket (priority 10).
void registerKovaBasket();
