// Decoding ahead of the play head: worker threads load the frames playback shows next into the frame
// cache, within its budget, while the main thread draws.
#include "decode_ahead.h"

#include <algorithm>
#include <chrono>
#include <new>

decode_ahead::decode_ahead(frame_cache &cache, frame_decoder decode, int threads)
    : cache_(cache), decode_(std::move(decode)) {
  if (threads <= 0) threads = int(std::thread::hardware_concurrency());
  threads = std::max(1, threads);
  for (int i = 0; i < threads; i++) workers_.emplace_back([this] { work(); });
}

decode_ahead::~decode_ahead() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread &t : workers_) t.join();
}

void decode_ahead::want(const std::vector<int> &frames) {
  {
    std::lock_guard lock(mutex_);
    if (frames == wanted_) return;
    wanted_ = frames;
    failed_.clear();
  }
  wake_.notify_all();
}

int decode_ahead::pick_locked() {
  for (int f : wanted_)
    if (!busy_.count(f) && !failed_.count(f) && !cache_.holds(f)) return f;
  return INT32_MIN;
}

void decode_ahead::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    int frame = INT32_MIN;
    wake_.wait(lock, [&] { return stop_ || (frame = pick_locked()) != INT32_MIN; });
    if (stop_) return;
    busy_.insert(frame);
    lock.unlock();
    std::shared_ptr<cached_frame> f;
    try {
      f = decode_(frame);
    } catch (const std::bad_alloc &) {
      // Out of memory for this frame: the main thread reads it when it is shown, or says why not.
      f = nullptr;
    }
    lock.lock();
    std::vector<int> protect = wanted_;
    bool still_wanted = std::find(protect.begin(), protect.end(), frame) != protect.end();
    bool stored = f && still_wanted && cache_.store_ahead(frame, std::move(f), protect);
    if (stored)
      decoded_++;
    else if (still_wanted)
      failed_.insert(frame);
    busy_.erase(frame);
    done_.notify_all();
  }
}

bool decode_ahead::wait_for(int frame, int timeout_ms) {
  std::unique_lock lock(mutex_);
  done_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !busy_.count(frame); });
  return cache_.holds(frame);
}

bool decode_ahead::busy(int frame) const {
  std::lock_guard lock(mutex_);
  return busy_.count(frame) != 0;
}

long decode_ahead::decoded() const {
  std::lock_guard lock(mutex_);
  return decoded_;
}
