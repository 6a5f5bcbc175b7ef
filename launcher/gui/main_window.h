// The windows that the layout script makes: main windows holding previews of the current scene.
#pragma once

#include <wx/frame.h>
#include <wx/panel.h>

#include <string>

#include <memory>

#include "preview_render.h"
#include "preview_worker.h"

// A preview of the current scene, rendered again on a thread of its own whenever the scene changes.
class TscenePreview : public wxPanel {
 public:
  TscenePreview(wxWindow *parent, const std::string &name, const std::string &camera, int width, int height);
  ~TscenePreview() override;
  // Picks up what the renderer finished and hands it the scene when it may have changed; true when the
  // picture shown changed.
  bool refreshIfChanged();
  const preview_image &picture() const { return fPicture; }

 private:
  void onPaint(wxPaintEvent &);
  std::string fCamera;
  int fWidth, fHeight;
  // What the scene was when last handed over: which scene and model, its revision and file, the background.
  const void *fScene = nullptr;
  const void *fModel = nullptr;
  unsigned long long fRevision = ~0ull;
  std::string fSceneFile;
  std::string fBackground;
  preview_image fPicture;
  std::string fError;
  std::unique_ptr<preview_worker> fWorker;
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
