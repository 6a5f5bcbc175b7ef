// The view: a progress line and the word-wrapped log of the run, in a scrolled canvas of the main frame.
#pragma once

#include <wx/docview.h>
#include <wx/longlong.h>
#include <wx/scrolwin.h>

#include <unordered_map>

#include "word_wrap.h"

class CWeftorView;

// The client area of the main frame; it draws whatever view is attached to it.
class log_canvas : public wxScrolledWindow {
 public:
  explicit log_canvas(wxWindow *parent);
  void OnDraw(wxDC &dc) override;
  // Sets the scroll size to the height of the progress line and the wrapped log.
  void update_scroll_size();

  CWeftorView *view = nullptr;
};

class CWeftorView : public wxView {
 public:
  bool OnCreate(wxDocument *doc, long flags) override;
  bool OnClose(bool delete_window) override;
  void OnDraw(wxDC *dc) override;
  void OnUpdate(wxView *sender, wxObject *hint) override;
  // The frame's title: "<settings file> - Weftor", "Untitled - Weftor" before the settings have a file.
  void OnChangeFilename() override;

  // The text of the progress line, empty when no frame has been handled in the current run.
  wxString progress_text() const;
  // The log lines wrapped to the width with the DC's font; only what the run added since the last call is
  // wrapped.
  const std::vector<std::string> &log_lines(wxDC &dc, int width);

 private:
  log_canvas *canvas_ = nullptr;
  log_wrapper wrapped_;
  std::unordered_map<unsigned, int> char_widths_;  // in the canvas font
  wxLongLong last_update_ = 0;                     // when the window was last brought up to date
  wxDECLARE_DYNAMIC_CLASS(CWeftorView);
};
