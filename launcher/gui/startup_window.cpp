// The start-up window: the product picture, the version line and the start-up progress message.
#include "startup_window.h"

#include <unistd.h>
#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "icon_files.h"
#include "xpm_util.h"

namespace {
// The window's size and its pictures, as the resource maps of the start-up window name them.
constexpr int window_width = 659;
constexpr int window_height = 358;

// A picture that cannot be loaded gives an invalid bitmap instead of an error, so the window is
// still built, only without its picture.
wxBitmap shipped_picture(const char *file) {
  wxImage image;
  if (!TxpmUtil::loadImage(shipped_icon_path(file), image)) return wxBitmap();
  return wxBitmap(image);
}
}  // namespace

// The controls are children of the panel and the panel is a child of the window, so the toolkit
// destroys them with it; the member pointers must not be deleted by hand.
TkovaStartupWnd::TkovaStartupWnd(const std::string &plug_in_path)
    : wxFrame(nullptr, wxID_ANY, "Kova start-up", wxDefaultPosition, wxSize(window_width, window_height),
              wxBORDER_SIMPLE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP, "KovaStartupWnd") {
  // F_OK asks only whether the file exists, not whether it can be read or loaded.
  fPicture = choose_startup_picture(plug_in_path, [](const std::string &f) { return access(f.c_str(), F_OK) == 0; });
  const auto &chosen = startup_picture_resource_of(fPicture);

  auto *frame = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "KovaStartupWndFrame");
  frame->SetBackgroundColour(wxColour(0, 0, 0));
  wxBitmap bitmap = shipped_picture(chosen.file);
  fImage = new wxStaticBitmap(frame, wxID_ANY, bitmap, wxDefaultPosition, wxDefaultSize, 0, "KovaStartupWndImage");
  // The other two controls hold the pictures; only the chosen one gets its picture.
  fImageUbr = new wxStaticBitmap(frame, wxID_ANY, fPicture == startup_picture::ubr ? bitmap : wxBitmap(),
                                 wxDefaultPosition, wxDefaultSize, 0, "KovaStartupWndImageUbr");
  fImageVanta = new wxStaticBitmap(frame, wxID_ANY, fPicture == startup_picture::vanta ? bitmap : wxBitmap(),
                                   wxDefaultPosition, wxDefaultSize, 0, "KovaStartupWndImageVanta");
  // A sizer gives no room to hidden windows, so these two stay in the layout without moving the
  // visible picture.
  fImageUbr->Hide();
  fImageVanta->Hide();
  fImage->Hide();  // shown with the first message
  fText = new wxStaticText(frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, "KovaStartupWndText");
  fText->SetForegroundColour(wxColour(220, 220, 220));
  fField = new wxTextCtrl(frame, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY | wxBORDER_NONE,
                          wxDefaultValidator, "KovaStartupWndField");
  fField->SetBackgroundColour(wxColour(0, 0, 0));
  fField->SetForegroundColour(wxColour(255, 255, 255));
  fField->Hide();

  auto *layout = new wxBoxSizer(wxVERTICAL);  // "KovaStartupWndLayout"
  layout->Add(fImage, 0, wxALIGN_CENTER_HORIZONTAL);
  layout->Add(fImageUbr, 0);
  layout->Add(fImageVanta, 0);
  // Takes up the spare height, which pushes the version line and the message to the bottom of the
  // window.
  layout->AddStretchSpacer();
  layout->Add(fText, 0, wxLEFT | wxRIGHT | wxEXPAND, 12);
  layout->Add(fField, 0, wxALL | wxEXPAND, 12);
  frame->SetSizer(layout);
  auto *outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(frame, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(window_width, window_height));
  Centre();
  // Set last, so isInitialized(6) answers false until all controls exist. The comparison is "at or
  // below", so from here on stages 1 to 5 count as reached too.
  fStage = kInitializedStage;
}

// ChangeValue replaces the text without sending a text event, which SetValue would do. The first
// call also reveals the picture; fShown keeps later calls from showing it again.
void TkovaStartupWnd::setMessage(const std::string &text) {
  fField->ChangeValue(wxString::FromUTF8(text));
  fField->Show();
  if (!fShown) {
    fImage->Show();
    fShown = true;
  }
  Layout();
}

// The version line is independent of setMessage: its control is never hidden, so it can be set
// before or after the first message.
void TkovaStartupWnd::setVersionLine(const std::string &text) {
  fText->SetLabel(wxString::FromUTF8(text));
  Layout();
}

// Read back from the control, which holds the only copy of the message, and converted to UTF-8 to
// match what setMessage takes in.
std::string TkovaStartupWnd::message() const { return fField->GetValue().utf8_string(); }
