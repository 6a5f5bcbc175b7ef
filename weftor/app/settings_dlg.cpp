// The settings dialog: the three sequences, each shown by its file name and defined in the sequence dialog.
#include "settings_dlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "sequence_dlg.h"

namespace {

// The rows in the order the dialog shows them, with their sequence and control ids.
struct settings_row {
  const char *label;
  int sequence;  // 0 odd, 1 even, 2 output
  int text_id;
  int button_id;
};
constexpr settings_row rows[] = {
    {"Even Field Sequence:", 1, 1002, 1003},
    {"Odd Field Sequence:", 0, 1001, 1000},
    {"Output Frame Sequence:", 2, 1004, 1005},
};

}  // namespace

CSettingsDlg::CSettingsDlg(wxWindow *parent, assembly_run &run)
    : wxDialog(parent, 130, "Field Assembly Settings"), run_(run) {
  auto *grid = new wxFlexGridSizer(3, 8, 8);
  grid->AddGrowableCol(1);
  for (const settings_row &row : rows) {
    grid->Add(new wxStaticText(this, wxID_ANY, row.label), 0, wxALIGN_CENTER_VERTICAL);
    names_[row.sequence] = new wxStaticText(this, row.text_id, "Not Set", wxDefaultPosition, wxSize(220, -1),
                                            wxST_ELLIPSIZE_START | wxBORDER_SUNKEN);
    grid->Add(names_[row.sequence], 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    auto *button = new wxButton(this, row.button_id, "Define...");
    const int sequence = row.sequence;
    button->Bind(wxEVT_BUTTON, [this, sequence](wxCommandEvent &) { define(sequence); });
    grid->Add(button);
  }
  auto *buttons = new wxBoxSizer(wxHORIZONTAL);
  auto *go = new wxButton(this, wxID_OK, "Go");
  go->SetDefault();
  buttons->Add(go, 0, wxRIGHT, 8);
  buttons->Add(new wxButton(this, wxID_CANCEL, "Close"));
  SetEscapeId(wxID_CANCEL);

  auto *box = new wxBoxSizer(wxVERTICAL);
  box->Add(grid, 1, wxEXPAND | wxALL, 12);
  box->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 12);
  SetSizerAndFit(box);
  show_names();
  go->SetFocus();  // Return starts a run at once
}

void CSettingsDlg::show_names() {
  for (int i = 0; i < 3; i++) {
    const std::string name = name_after_directory(run_.sequences[size_t(i)].pattern);
    names_[i]->SetLabel(name.empty() ? wxString("Not Set") : wxString::FromUTF8(name));
  }
}

// The sequence dialog works on a copy; only OK brings it back into the document.
void CSettingsDlg::define(int sequence) {
  CSequence copy = run_.sequences[size_t(sequence)];
  copy.is_output = sequence == 2 ? 1 : 0;
  CSequenceDlg dialog(this, copy);
  if (dialog.ShowModal() != wxID_OK) return;
  run_.sequences[size_t(sequence)] = dialog.sequence();
  show_names();
}
