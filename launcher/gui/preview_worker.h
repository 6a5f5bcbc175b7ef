// The thread that renders a preview: the interface hands it the newest scene and picks up the picture as its
// bands are done, so that typing and commands never wait for a picture.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "preview_render.h"
#include "scene_model.h"

class preview_worker {
 public:
  struct job {
    std::shared_ptr<const kscene::scene_model> scene;  // a copy of its own: the interface goes on editing
    preview_request request;
    std::string fingerprint;  // what the picture depends on beyond the scene (background, camera, size)
  };
  // What the interface picks up.
  struct picture {
    preview_image image;
    std::string error;
    bool rendered = false;  // false: error says why there is no picture
    bool finished = false;  // every band is done (else more comes)
  };

  // wake is called on the worker's thread whenever there is something new to pick up.
  explicit preview_worker(std::function<void()> wake);
  ~preview_worker();  // drops the picture in progress and waits for the thread
  preview_worker(const preview_worker &) = delete;
  preview_worker &operator=(const preview_worker &) = delete;

  // The newest scene: a job not begun yet is replaced; the picture in progress is dropped at its next band
  // unless the new job shows the same (the scene's commands were ones that change nothing seen).
  void submit(job j);
  // The picture so far, when it changed since the last call.
  std::optional<picture> take();
  // Whether a picture is being made or waits to be.
  bool busy() const;

 private:
  void run();
  std::function<void()> fWake;
  mutable std::mutex fMutex;
  std::condition_variable fChanged;
  std::optional<job> fPending;
  bool fWorking = false;
  bool fStop = false;
  std::optional<picture> fOut;  // not yet taken
  std::string fShown;           // the fingerprint of the last picture begun
  std::thread fThread;
};
