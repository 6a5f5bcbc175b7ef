// The sequence dialog: file name, padding, start, end and increment of one sequence, with a live preview.
#pragma once

#include <wx/dialog.h>

#include "sequence.h"

class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

class CSequenceDlg : public wxDialog {
 public:
  CSequenceDlg(wxWindow *parent, const CSequence &sequence);
  const CSequence &sequence() const { return sequence_; }

 private:
  void fill_fields();
  // The sequence as the fields stand; false (and the field named) when a number field holds no number.
  bool read_fields(CSequence *s, wxTextCtrl **bad) const;
  void update_preview();
  void on_browse(wxCommandEvent &);
  void on_ok(wxCommandEvent &);

  CSequence sequence_;
  wxTextCtrl *file_name_ = nullptr, *digits_ = nullptr, *start_ = nullptr, *end_ = nullptr,
             *increment_ = nullptr;
  wxCheckBox *pad_ = nullptr;
  wxStaticText *preview_ = nullptr;
};
