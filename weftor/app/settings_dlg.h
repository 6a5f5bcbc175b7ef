// The settings dialog: the three sequences, each shown by its file name and defined in the sequence dialog.
#pragma once

#include <wx/dialog.h>

#include "assembly_run.h"

class wxStaticText;

class CSettingsDlg : public wxDialog {
 public:
  CSettingsDlg(wxWindow *parent, assembly_run &run);

 private:
  void define(int row);
  void show_names();

  assembly_run &run_;
  wxStaticText *names_[3] = {};  // by sequence: odd, even, output
};
