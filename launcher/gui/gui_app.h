// The application class of kova: TkovaApp with the window steps of an interactive run (start-up window,
// command window, layout, managers, colours, the interface teardown) and the quit that ends the window loop.
#pragma once

#include <functional>

#include "kova_app.h"

class TkovaGuiApp : public TkovaApp {
 public:
  // start_gui brings up the window system (once); false when there is no display.
  explicit TkovaGuiApp(std::function<bool()> start_gui);

  int quit(int force, Tstring *reason = nullptr) override;
  bool initInterface() override;
  bool initGUI() override;
  void initColorTable() override;
  bool initGeneralInterface() override;
  void readColors() override;
  void stowCommandWindow() override;
  void interfaceTeardown() override;

  // Whether the layout script failed (the command window is then the only interface).
  bool layoutFailed() const { return fLayoutFailed; }

 private:
  std::function<bool()> fStartGui;
  bool fLayoutFailed = false;
  bool fGuiUp = false;
};
