// The thread that renders a preview: the newest scene only, band by band, older pictures dropped.
#include "preview_worker.h"

preview_worker::preview_worker(std::function<void()> wake) : fWake(std::move(wake)) {
  fThread = std::thread([this] { run(); });
}

preview_worker::~preview_worker() {
  {
    std::lock_guard lock(fMutex);
    fStop = true;
    fPending.reset();
  }
  fChanged.notify_all();
  fThread.join();
}

void preview_worker::submit(job j) {
  {
    std::lock_guard lock(fMutex);
    fPending = std::move(j);
  }
  fChanged.notify_all();
}

std::optional<preview_worker::picture> preview_worker::take() {
  std::lock_guard lock(fMutex);
  std::optional<picture> out = std::move(fOut);
  fOut.reset();
  return out;
}

bool preview_worker::busy() const {
  std::lock_guard lock(fMutex);
  return fWorking || fPending;
}

void preview_worker::run() {
  for (;;) {
    job j;
    {
      std::unique_lock lock(fMutex);
      fChanged.wait(lock, [&] { return fStop || fPending; });
      if (fStop) return;
      j = std::move(*fPending);
      fPending.reset();
      fWorking = true;
    }
    // The scene's own text tells whether what is seen changed: commands that only ask change nothing.
    std::string fingerprint = j.fingerprint + "\n" + preview_fingerprint(*j.scene);
    bool same;
    {
      std::lock_guard lock(fMutex);
      same = fingerprint == fShown;
      if (!same) fShown = fingerprint;
    }
    if (!same) {
      preview_image image;
      std::string error;
      j.request.band_done = [&](const preview_image &so_far, int rows_done) {
        {
          std::lock_guard lock(fMutex);
          fOut = picture{so_far, "", true, rows_done == so_far.height};
        }
        fWake();
      };
      // A newer scene drops this picture, unless it shows the same (then the newer job is what is done).
      j.request.cancelled = [&] {
        std::shared_ptr<const kscene::scene_model> next;
        std::string next_extra;
        {
          std::lock_guard lock(fMutex);
          if (fStop) return true;
          if (!fPending) return false;
          next = fPending->scene;
          next_extra = fPending->fingerprint;
        }
        if (next_extra + "\n" + preview_fingerprint(*next) != fingerprint) return true;
        std::lock_guard lock(fMutex);
        if (fPending && fPending->scene == next) fPending.reset();
        return false;
      };
      bool rendered = render_preview(*j.scene, j.request, image, error);
      if (!rendered && !error.empty()) {
        fill_background(image, j.request.width, j.request.height, j.request.background);
        {
          std::lock_guard lock(fMutex);
          fOut = picture{std::move(image), error, false, true};
        }
        fWake();
      } else if (!rendered) {
        // Dropped for a newer scene: the next picture is begun whatever it shows.
        std::lock_guard lock(fMutex);
        fShown.clear();
      }
    }
    std::lock_guard lock(fMutex);
    fWorking = false;
  }
}
