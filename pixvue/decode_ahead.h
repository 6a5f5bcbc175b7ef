// Decoding ahead of the play head: worker threads load the frames playback shows next into the frame
// cache, within its budget, while the main thread draws.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "frame_cache.h"

// Decodes one frame without touching any process-wide state; null when the frame cannot be read.
using frame_decoder = std::function<std::shared_ptr<cached_frame>(int frame)>;

class decode_ahead {
 public:
  // threads <= 0: as many as the machine has cores, at least one.
  decode_ahead(frame_cache &cache, frame_decoder decode, int threads = 0);
  ~decode_ahead();
  decode_ahead(const decode_ahead &) = delete;
  decode_ahead &operator=(const decode_ahead &) = delete;

  // The frames wanted next, in the order playback shows them; replaces the previous wish. An empty list
  // lets the workers rest.
  void want(const std::vector<int> &frames);
  // Waits until the frame is in the cache or no worker is busy with it (or the time is up); returns
  // whether it is in the cache. A frame no worker has started is not waited for.
  bool wait_for(int frame, int timeout_ms);
  // Whether a worker is decoding the frame now.
  bool busy(int frame) const;
  // Frames the workers decoded and stored.
  long decoded() const;
  int threads() const { return int(workers_.size()); }

 private:
  void work();
  int pick_locked();

  frame_cache &cache_;
  frame_decoder decode_;
  mutable std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<int> wanted_;
  std::set<int> busy_;
  std::set<int> failed_;  // frames that could not be read or stored for the current wish
  bool stop_ = false;
  long decoded_ = 0;
  std::vector<std::thread> workers_;
};
