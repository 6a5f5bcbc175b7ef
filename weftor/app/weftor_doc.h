// The document: the three sequences and the run, saved to and loaded from a settings file.
#pragma once

#include <wx/docview.h>

#include "assembly_run.h"

class CWeftorDoc : public wxDocument {
 public:
  bool OnNewDocument() override;
  bool OnOpenDocument(const wxString &file) override;
  bool OnSaveDocument(const wxString &file) override;
  bool DoSaveDocument(const wxString &file) override;
  bool DoOpenDocument(const wxString &file) override;

  // Starts a run with the current settings; false when the run was refused (the log says why).
  bool start_run();
  // One frame of the run, then the views are redrawn; false once the run has ended.
  bool step();
  // The settings dialog; "Go" starts a run.
  void show_settings();

  assembly_run run;

 private:
  wxDECLARE_DYNAMIC_CLASS(CWeftorDoc);
};
