// The windows that the layout script makes: main windows holding previews of the current scene.
#pragma once

#include <wx/frame.h>
#include <wx/panel.h>

#include <string>

#include "preview_render.h"

// A preview of the current scene, rendered again whenever the scene changes.
class TscenePreview : public wxPanel {
 public:
  TscenePreview(wxWindow *parent, const std::string &name, const std::string &camera, int width, int height);
  // Renders again when the scene changed since the last picture; true when it did.
  bool refreshIfChanged();
  const preview_image &picture() const { return fPicture; }

 private:
  void onPaint(wxPaintEvent &);
  std::string fCamera;
  int fWidth, fHeight;
  std::string fFingerprint;
  const void *fScene = nullptr;  // the scene the picture shows
  preview_image fPicture;
  std::string fError;
};

// A top-level window of the layout; the first one made is the application's main window.
class TkovaMainWindow : public wxFrame {
 public:
  TkovaMainWindow(const std::string &name, const std::string &title, int width, int height);
  ~TkovaMainWindow() override;
  void add(wxWindow *child);

 private:
  void onClose(wxCloseEvent &);
  void onKey(wxKeyEvent &);
};

// The commands that build the interface: window, scenePreview, showWindow, deleteUI; and the quit question
// of saveChanges.
void registerLayoutCommands();
// The preview idle work: every preview renders again when its scene changed.
bool refreshPreviews();
