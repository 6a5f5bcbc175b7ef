// The frame cache of animations: decoded frames kept by frame number within a memory budget, the least
// recently used evicted first, safe to fill from decoding threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// One decoded frame. Its buffers are shared: the picture on screen stays valid even when the cache drops
// the entry.
struct cached_frame {
  std::shared_ptr<uint8_t[]> colour;  // RGBA bytes, row 0 at the bottom, or null
  std::shared_ptr<float[]> depth;     // one float per pixel, or null
  std::shared_ptr<uint16_t[]> half;   // float frames: R, G, B, A halves, row 0 at the bottom, or null
  int width = 0, height = 0;              // pixels of the buffers (after shrinking)
  int image_width = 0, image_height = 0;  // pixels of the image file
  std::string name;  // the frame's file name for the title
  bool has_header = true;
  bool straight = false;  // the file recorded straight colour
  size_t bytes() const {
    return size_t(width) * height * ((colour ? 4 : 0) + (half ? 8 : 0) + (depth ? sizeof(float) : 0));
  }
};

// Physical memory not otherwise in use, in bytes (what the system says is available now).
size_t available_memory();

// What the frame cache may hold at most unless the user allows more: PIXVUE_CACHE_MB (megabytes) sets it.
constexpr size_t default_cache_ceiling = size_t(2048) << 20;
size_t cache_ceiling();

class frame_cache {
 public:
  // Frames start..end; budget in bytes (0: nothing is kept). Only frames stored take room in the table.
  frame_cache(int start, int end, size_t budget);

  bool in_range(int frame) const { return frame >= start_ && frame <= end_; }
  // The frame when it is there; marks it most recently used.
  std::shared_ptr<const cached_frame> take(int frame);
  // Whether the frame is there, without changing the order.
  bool holds(int frame) const;
  // Stores a frame as the most recently used, evicting the least recently used frames (never `keep`) while
  // the budget would be passed. A frame larger than the whole budget is not stored. Returns whether stored.
  bool store(int frame, std::shared_ptr<const cached_frame> f, int keep = INT32_MIN);
  // As store, but evicts only frames not in `protect` (the frames wanted soon); fails rather than evict
  // those. Used by decoding ahead so that it never pushes out what playback needs next.
  bool store_ahead(int frame, std::shared_ptr<const cached_frame> f, const std::vector<int> &protect);
  // Changes a stored frame in place (Z converted); nothing when it is not there.
  void replace(int frame, std::shared_ptr<const cached_frame> f);
  void drop(int frame);
  // Drops every frame not in `frames`.
  void keep_only(const std::vector<int> &frames);

  size_t used() const;
  size_t budget() const { return budget_; }
  // Frames from most to least recently used.
  std::vector<int> order() const;

 private:
  struct entry {
    std::shared_ptr<const cached_frame> frame;
    std::list<int>::iterator where;
  };
  bool store_locked(int frame, std::shared_ptr<const cached_frame> f, const std::vector<int> &protect,
                    int keep, bool may_fail);
  void unlink(int frame);

  int start_, end_;
  size_t budget_;
  size_t used_ = 0;
  mutable std::mutex mutex_;
  std::unordered_map<int, entry> entries_;
  std::list<int> used_list_;  // most recently used first
};
