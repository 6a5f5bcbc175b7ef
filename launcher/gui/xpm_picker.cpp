// The icon picker: a file dialog with a preview of the picture, opened by the "xpmPicker" command.
#include "xpm_picker.h"

#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/filectrl.h>
#include <wx/generic/filectrlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <algorithm>
#include <cstdlib>

#include "command_engine.h"
#include "launcher_commands.h"
#include "ui_inventory.h"
#include "icon_name.h"
#include "xpm_util.h"

namespace {
constexpr int preview_size = 128;

// The folder the picker last confirmed in; the picker is modal, so one per process serves.
std::string &remembered_folder() {
  // Built on first use, so it is ready whenever it is asked for, whatever the order in which other
  // globals are set up.
  static std::string folder;
  return folder;
}

std::string with_slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// An absolute file name ignores the folder. Otherwise exactly one "/" joins them: "/icons" and
// "a.xpm" give "/icons/a.xpm", and so does "/icons/".
std::string join(const std::string &folder, const std::string &file) {
  if (folder.empty() || (!file.empty() && file[0] == '/')) return file;
  return folder.back() == '/' ? folder + file : folder + "/" + file;
}
}  // namespace

const char *const TxpmPickerDialog::kFilter = "Bitmaps (*.xpm;*.bmp;*.dib)|*xpm;*.bmp;*.dib|All Files (*.*)|*";

const std::string &TxpmPickerDialog::rememberedFolder() { return remembered_folder(); }
void TxpmPickerDialog::setRememberedFolder(const std::string &folder) { remembered_folder() = folder; }

TxpmPickerDialog::TxpmPickerDialog(wxWindow *parent, const std::string &file, const std::string &folder)
    : wxDialog(parent, wxID_ANY, "Open", wxDefaultPosition, wxSize(720, 460),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, "xpmPickerDialog") {
  // Stored before the start folder is read, so a given folder wins over the remembered one. It
  // stays remembered even if the dialog is then cancelled.
  if (!folder.empty()) remembered_folder() = folder;
  std::string start = remembered_folder();
  // The default folder is used for this opening only; it is not written to the remembered folder.
  if (start.empty()) start = default_icon_folder(getenv("KOVA_LOCATION"));

  fFiles = new wxGenericFileCtrl(this, wxID_ANY, wxString::FromUTF8(with_slashes(start)), wxString::FromUTF8(file),
                                 kFilter, wxFC_OPEN | wxFC_NOSHOWHIDDEN);
  fPreview = new wxStaticBitmap(this, wxID_ANY, wxBitmap(), wxDefaultPosition, wxSize(preview_size, preview_size),
                                wxBORDER_SUNKEN, "preview");
  auto *row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(fFiles, 1, wxEXPAND | wxALL, 6);
  row->Add(fPreview, 0, wxALIGN_TOP | wxALL, 6);
  auto *all = new wxBoxSizer(wxVERTICAL);
  all->Add(row, 1, wxEXPAND);
  all->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 6);
  SetSizer(all);

  fFiles->Bind(wxEVT_FILECTRL_SELECTIONCHANGED, &TxpmPickerDialog::onSelection, this);
  fFiles->Bind(wxEVT_FILECTRL_FILEACTIVATED, &TxpmPickerDialog::onActivated, this);
  Bind(wxEVT_BUTTON, &TxpmPickerDialog::onOk, this, wxID_OK);
  // Shows the icon passed in at once, without waiting for a selection event.
  if (!file.empty()) preview(join(start, file));
}

TxpmPickerDialog::~TxpmPickerDialog() = default;

bool TxpmPickerDialog::hasPreview() const { return fHavePreview; }

// fHavePreview follows the latest attempt: a file that is no picture clears both the flag and the
// preview shown before.
void TxpmPickerDialog::preview(const std::string &path) {
  wxBitmap bitmap = TxpmUtil::getTransPixmap(path, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  fHavePreview = bitmap.IsOk();
  fPreview->SetBitmap(bitmap);
  fPreview->Refresh();
}

std::string TxpmPickerDialog::selectedPath() const {
  wxString path = fFiles->GetPath();
  if (path.empty()) return {};
  return path.utf8_string();
}

// An empty or unreadable selection, such as while nothing is chosen, leaves the earlier preview
// and fHavePreview as they were.
void TxpmPickerDialog::onSelection(wxFileCtrlEvent &) {
  std::string path = selectedPath();
  if (!path.empty() && access(path.c_str(), R_OK) == 0) preview(path);
}

// Activating a file counts as pressing OK. The event is made up only to fit onOk's signature,
// which ignores it.
void TxpmPickerDialog::onActivated(wxFileCtrlEvent &) {
  wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
  onOk(ok);
}

// Previews the current path again, because fHavePreview may still describe an earlier selection.
// Without a valid picture it reports an error. The second path test is still needed: with an empty
// or missing path the preview is skipped, and an old preview would otherwise let the dialog close.
void TxpmPickerDialog::onOk(wxCommandEvent &) {
  std::string path = selectedPath();
  if (!path.empty() && access(path.c_str(), R_OK) == 0) preview(path);
  if (!fHavePreview) {
    executeCommand("error \"Not a valid icon\"", false, true, nullptr, 1, 0);
    return;  // the dialog stays open
  }
  if (path.empty() || access(path.c_str(), R_OK) != 0) return;  // the file must exist
  EndModal(wxID_OK);
}

// Only onOk ends the dialog with wxID_OK, so past the first test the path was readable and
// previewed as a picture. The path is normalised before it is used, so the remembered folder, the
// cache key and the returned value share one spelling.
std::string TxpmPickerDialog::pick() {
  if (ShowModal() != wxID_OK) {
    fPreview->SetBitmap(wxBitmap());
    return {};
  }
  std::string path = with_slashes(selectedPath());
  remembered_folder() = split_icon_name(path).folder;
  // Drops any cached picture of this path and loads it again, so an icon edited since its last use
  // shows its new content.
  TxpmUtil::reloadPixmap(path);
  fPreview->SetBitmap(wxBitmap());
  return path;
}

namespace {
// With no name, the dialog is given no icon to start from. A parent name that the inventory does
// not know gives a null parent, just like an empty one. Cancelling leaves chosen empty, which is
// what turns the answer to false.
bool pick_icon(const std::string &name, const std::string &parent, std::string &chosen) {
  icon_choice where;
  if (!name.empty())
    where = resolve_icon_name(name, getenv("KOVA_LOCATION"),
                              [](const std::string &f) { return access(f.c_str(), F_OK) == 0; });
  TxpmPickerDialog dialog(parent.empty() ? nullptr : gUIInventory.find(parent), where.file, where.folder);
  chosen = dialog.pick();
  return !chosen.empty();
}
}  // namespace

// Until this has run, the "xpmPicker" command finds no dialog to call and answers with a warning
// and an empty result.
void installXpmPickerDialog() { gXpmPickerDialog = pick_icon; }
