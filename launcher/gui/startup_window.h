// The start-up window: the product picture, the version line and the start-up progress message.
#pragma once

#include <wx/frame.h>

#include <string>

#include "startup_picture.h"

class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;

class TkovaStartupWnd : public wxFrame {
 public:
  // plug_in_path: the value of KOVA_PLUG_IN_PATH (empty when unset), which decides the picture.
  explicit TkovaStartupWnd(const std::string &plug_in_path);

  void setMessage(const std::string &text);
  void setVersionLine(const std::string &text);

  startup_picture picture() const { return fPicture; }
  std::string message() const;
  // The window marks this initialisation stage when it has been built.
  static constexpr int kInitializedStage = 6;
  bool isInitialized(int stage) const { return stage <= fStage; }

 private:
  startup_picture fPicture;
  wxStaticBitmap *fImage = nullptr;       // "KovaStartupWndImage", the one shown
  wxStaticBitmap *fImageUbr = nullptr;    // "KovaStartupWndImageUbr"
  wxStaticBitmap *fImageVanta = nullptr;  // "KovaStartupWndImageVanta"
  wxStaticText *fText = nullptr;          // "KovaStartupWndText": the version line
  wxTextCtrl *fField = nullptr;           // "KovaStartupWndField": the message
  bool fShown = false;
  int fStage = 0;
};
