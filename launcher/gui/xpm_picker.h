// The icon picker: a file dialog with a preview of the picture, opened by the "xpmPicker" command.
#pragma once

#include <wx/dialog.h>

#include <string>

class wxGenericFileCtrl;
class wxStaticBitmap;
class wxFileCtrlEvent;

class TxpmPickerDialog : public wxDialog {
 public:
  // file and folder as the icon name resolved into; a non-empty folder becomes the remembered folder.
  TxpmPickerDialog(wxWindow *parent, const std::string &file, const std::string &folder);
  ~TxpmPickerDialog() override;

  // Runs the dialog; the chosen path with slashes, or empty when cancelled.
  std::string pick();
  bool hasPreview() const;

  // The folder the picker opens in next (process-wide, empty at start).
  static const std::string &rememberedFolder();
  static void setRememberedFolder(const std::string &folder);

  // The filter of the file list: pictures first, then everything.
  static const char *const kFilter;

 private:
  void preview(const std::string &path);
  void onSelection(wxFileCtrlEvent &event);
  void onActivated(wxFileCtrlEvent &event);
  void onOk(wxCommandEvent &event);
  std::string selectedPath() const;

  wxGenericFileCtrl *fFiles = nullptr;
  wxStaticBitmap *fPreview = nullptr;  // the preview picture control
  bool fHavePreview = false;
};

// Lets the "xpmPicker" command open this dialog (the name given with -fn resolved against the installation,
// the window named by -p as parent).
void installXpmPickerDialog();
