// The about box.
#include "about_dlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

// Stacks two lines of text and an OK button in a vertical sizer, which then sets the dialog's size
// to fit them.
CAboutDlg::CAboutDlg(wxWindow *parent) : wxDialog(parent, 100, "About Weftor") {
  auto *box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(this, wxID_ANY, "Weftor Version 1.0"), 0, wxALL, 10);
  box->Add(new wxStaticText(this, wxID_ANY, "Interleaves odd and even video fields into frames."), 0,
           wxLEFT | wxRIGHT, 10);
  box->Add(CreateStdDialogButtonSizer(wxOK), 0, wxALL | wxALIGN_RIGHT, 10);
  SetSizerAndFit(box);
}
