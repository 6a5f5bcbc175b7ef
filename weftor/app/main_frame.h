// The main window: menus, the status bar with its key indicators, and the canvas of the view.
#pragma once

#include <wx/docview.h>
#include <wx/timer.h>

class log_canvas;
class wxMenu;
class wxFileHistory;

class CMainFrame : public wxDocParentFrame {
 public:
  explicit CMainFrame(wxDocManager *manager);

  wxMenu *file_menu() const { return file_menu_; }
  log_canvas *canvas() const { return canvas_; }
  // The recent settings files as items "&1 <name>" ... of the File menu, between Save As and Exit.
  void show_recent_files(const wxFileHistory &history);

 private:
  void on_change_settings(wxCommandEvent &);
  void on_assemble(wxCommandEvent &);
  void on_status_bar(wxCommandEvent &);
  void on_about(wxCommandEvent &);
  void on_help(wxCommandEvent &);
  void update_indicators();

  wxMenu *file_menu_ = nullptr;
  wxMenuItem *recent_separator_ = nullptr;  // after the recent files, while there are any
  log_canvas *canvas_ = nullptr;
  wxTimer indicator_timer_;
};
