// The sequence dialog: file name, padding, start, end and increment of one sequence, with a live preview.
#include "sequence_dlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "sequence_files.h"

namespace {

// Edits a private copy of one sequence. The controls are filled from that copy, and every edit
// parses them into a temporary sequence that feeds the preview, leaving the copy alone. The copy
// changes only when a file is browsed for or when OK finds every number readable. Because browsing
// changes it before OK, a caller should take sequence() only after ShowModal has returned wxID_OK.
enum : int {
  ID_PREVIEW = 1002,
  ID_FILE_NAME = 1003,
  ID_BROWSE = 1004,
  ID_PAD = 1005,
  ID_DIGITS = 1006,
  ID_START = 1007,
  ID_END = 1008,
  ID_INCREMENT = 1009,
};

// A whole number in 32 bits, surrounding blanks allowed.
bool parse_int(const wxString &text, int32_t *value) {
  const std::string s = text.ToStdString();
  const char *begin = s.c_str();
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  const long v = std::strtol(begin, &end, 10);
  // Where long has 64 bits, 3000000000 parses without ERANGE, so the 32-bit limits are checked
  // separately. Text with no digits leaves end at begin.
  if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  while (*end == ' ' || *end == '\t') end++;
  // "12 " passes, while "12a" stops at the letter and fails. The caller's value is written only
  // after this test.
  if (*end != '\0') return false;
  *value = int32_t(v);
  return true;
}

}  // namespace

CSequenceDlg::CSequenceDlg(wxWindow *parent, const CSequence &sequence)
    : wxDialog(parent, 131, "Define Sequence"), sequence_(sequence) {
  auto *settings = new wxStaticBoxSizer(wxVERTICAL, this, "Settings");
  wxWindow *box = settings->GetStaticBox();

  auto *name_row = new wxBoxSizer(wxHORIZONTAL);
  name_row->Add(new wxStaticText(box, wxID_ANY, "Filename:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  file_name_ = new wxTextCtrl(box, ID_FILE_NAME, "", wxDefaultPosition, wxSize(320, -1));
  name_row->Add(file_name_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  name_row->Add(new wxButton(box, ID_BROWSE, "&Browse..."), 0, wxALIGN_CENTER_VERTICAL);
  settings->Add(name_row, 0, wxEXPAND | wxALL, 6);
  settings->Add(
      new wxStaticText(box, wxID_ANY, "Use # symbol in filename to indicate position for sequential number."),
      0, wxLEFT | wxRIGHT | wxBOTTOM, 6);

  auto *pad_row = new wxBoxSizer(wxHORIZONTAL);
  pad_ = new wxCheckBox(box, ID_PAD, "Pad with Zeros to");
  digits_ = new wxTextCtrl(box, ID_DIGITS, "", wxDefaultPosition, wxSize(50, -1));
  pad_row->Add(pad_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  pad_row->Add(digits_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  pad_row->Add(new wxStaticText(box, wxID_ANY, "decimal places."), 0, wxALIGN_CENTER_VERTICAL);
  settings->Add(pad_row, 0, wxALL, 6);

  auto *numbers = new wxFlexGridSizer(2, 6, 6);
  start_ = new wxTextCtrl(box, ID_START, "", wxDefaultPosition, wxSize(90, -1));
  end_ = new wxTextCtrl(box, ID_END, "", wxDefaultPosition, wxSize(90, -1));
  increment_ = new wxTextCtrl(box, ID_INCREMENT, "", wxDefaultPosition, wxSize(90, -1));
  const std::pair<const char *, wxTextCtrl *> number_rows[] = {
      {"Start Frame", start_}, {"End Frame", end_}, {"Increment By", increment_}};
  for (const auto &[label, field] : number_rows) {
    numbers->Add(new wxStaticText(box, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    numbers->Add(field);
  }
  settings->Add(numbers, 0, wxALL, 6);

  auto *names = new wxStaticBoxSizer(wxVERTICAL, this, "Sequence File Names");
  // Without automatic resizing the label keeps its area however long or short the preview text
  // becomes.
  preview_ = new wxStaticText(names->GetStaticBox(), ID_PREVIEW, "", wxDefaultPosition, wxSize(400, 110),
                              wxST_NO_AUTORESIZE);
  names->Add(preview_, 1, wxEXPAND | wxALL, 6);

  auto *top = new wxBoxSizer(wxVERTICAL);
  top->Add(settings, 0, wxEXPAND | wxALL, 10);
  top->Add(names, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
  top->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(top);

  fill_fields();
  update_preview();

  // Edits by the user recompute the preview; filling the fields by program does not (ChangeValue).
  for (int id : {ID_FILE_NAME, ID_START, ID_END, ID_INCREMENT, ID_DIGITS})
    Bind(
        wxEVT_TEXT, [this](wxCommandEvent &) { update_preview(); }, id);
  Bind(
      wxEVT_CHECKBOX,
      [this](wxCommandEvent &) {
        digits_->Enable(pad_->GetValue());
        update_preview();
      },
      ID_PAD);
  Bind(wxEVT_BUTTON, &CSequenceDlg::on_browse, this, ID_BROWSE);
  // This handler takes the place of the dialog's default OK handling, which would close the
  // window; on_ok can therefore keep it open when a number is unreadable.
  Bind(wxEVT_BUTTON, &CSequenceDlg::on_ok, this, wxID_OK);
  file_name_->SetFocus();
}

// Setting the controls by program raises no edit events, so the digits field is enabled here as
// well as in the checkbox handler, and callers refresh the preview themselves. An output sequence
// shows its end frame but does not let it be edited.
void CSequenceDlg::fill_fields() {
  file_name_->ChangeValue(wxString::FromUTF8(sequence_.pattern));
  pad_->SetValue(sequence_.padding != 0);
  digits_->ChangeValue(wxString::Format("%d", sequence_.padding));
  digits_->Enable(sequence_.padding != 0);
  start_->ChangeValue(wxString::Format("%d", sequence_.start));
  end_->ChangeValue(wxString::Format("%d", sequence_.end));
  end_->Enable(!sequence_.is_output);
  increment_->ChangeValue(wxString::Format("%d", sequence_.increment));
}

// Starting from sequence_ carries over members that have no control here, such as is_output. The
// first unreadable field, in the order of the table below, is the one reported.
bool CSequenceDlg::read_fields(CSequence *s, wxTextCtrl **bad) const {
  *s = sequence_;
  s->pattern = file_name_->GetValue().ToStdString(wxConvUTF8);
  int32_t digits = 0;
  const std::pair<wxTextCtrl *, int32_t *> fields[] = {
      {start_, &s->start}, {end_, &s->end}, {increment_, &s->increment}, {digits_, &digits}};
  for (const auto &[field, value] : fields) {
    // With padding off, leftover text in the disabled digits field must not block OK; digits then
    // stays 0.
    if (field == digits_ && !pad_->GetValue()) continue;
    if (!parse_int(field->GetValue(), value)) {
      *bad = field;
      return false;
    }
  }
  // A step of zero would never advance to another frame number, so a typed 0 counts as 1.
  if (s->increment == 0) s->increment = 1;
  // Zero stands for no padding: a ticked box with 4 gives 4, but a ticked box with 0 gives the
  // same result as a clear one.
  s->padding = pad_->GetValue() ? digits : 0;
  return true;
}

void CSequenceDlg::update_preview() {
  CSequence s;
  wxTextCtrl *bad = nullptr;
  // A half-typed number, such as an empty field, just blanks the preview; the error message is
  // left to on_ok.
  preview_->SetLabel(read_fields(&s, &bad) ? wxString::FromUTF8(s.preview()) : wxString());
}

void CSequenceDlg::on_browse(wxCommandEvent &) {
  // An output file need not exist yet, so it is picked with a save dialog; a field image must
  // already be there.
  const long style =
      sequence_.is_output ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN | wxFD_FILE_MUST_EXIST;
  wxFileDialog dialog(this, sequence_.is_output ? "Output Frame Sequence" : "Field Sequence", "", "",
                      "All files (*)|*", style);
  if (dialog.ShowModal() != wxID_OK) return;
  CSequence current;
  wxTextCtrl *bad = nullptr;
  if (read_fields(&current, &bad)) sequence_ = current;  // keeps a typed increment for the output
  analyse_name_on_disk(sequence_, dialog.GetPath().ToStdString(wxConvUTF8));
  // The controls still show the values from before browsing, so they are refilled first;
  // update_preview reads the controls, not sequence_.
  fill_fields();
  update_preview();
}

void CSequenceDlg::on_ok(wxCommandEvent &) {
  CSequence s;
  wxTextCtrl *bad = nullptr;
  if (!read_fields(&s, &bad)) {
    wxMessageBox("Please enter an integer.", "Define Sequence", wxOK | wxICON_EXCLAMATION, this);
    bad->SetFocus();
    bad->SelectAll();
    return;
  }
  // The result is stored before the modal loop ends, so it is in place when ShowModal returns to
  // the caller.
  sequence_ = s;
  EndModal(wxID_OK);
}
