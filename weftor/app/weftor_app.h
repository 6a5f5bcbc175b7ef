// The application object: document manager, recent files, the idle turns that drive a run.
#pragma once

#include <wx/app.h>
#include <wx/docview.h>

class CWeftorDoc;

class CWeftorApp : public wxApp {
 public:
  bool OnInit() override;
  int OnExit() override;
  int OnRun() override;

  // The one open document (single-document application), or null.
  CWeftorDoc *document() const;
  // True once the main window is up: a new document then opens the settings dialog.
  bool main_window_ready() const { return main_window_ready_; }

 private:
  void on_idle(wxIdleEvent &event);

  wxDocManager *doc_manager_ = nullptr;
  bool main_window_ready_ = false;
  bool run_failed_ = false;  // command-line mode: a frame failed, the exit status says so
};

wxDECLARE_APP(CWeftorApp);

// Command ids of the Edit menu and the View menu's status bar item (menu ids stay below 0x7FFF here).
enum : int {
  ID_CHANGE_SETTINGS = 20771,
  ID_ASSEMBLE = 20772,
  ID_VIEW_STATUS_BAR = 20773,
};
