// The frame cache of animations: decoded frames kept by frame number within a memory budget, the least
// recently used evicted first, safe to fill from decoding threads.
#include "frame_cache.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps frames in a map by number, beside a list of those numbers in order of use, and holds the
// sum of their sizes within a budget. Each map entry stores its place in the list, so a lookup can
// move or remove it without a search. Both stores go through store_locked, which evicts from the
// old end of the list. One mutex guards map, list and sum; unlink and store_locked expect it to be
// held already. The two free functions report available memory and the ceiling set by the user.
size_t available_memory() {
  // MemAvailable counts what can be had without swapping (free memory plus reclaimable caches).
  if (FILE *f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) break;
    std::fclose(f);
    if (kb) return size_t(kb) * 1024;
  }
  // Reached when /proc/meminfo gives no figure; 0 means that the amount is unknown.
  long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? size_t(pages) * size_t(page) : 0;
}

size_t cache_ceiling() {
  const char *mb = std::getenv("PIXVUE_CACHE_MB");
  if (mb && *mb) {
    char *end = nullptr;
    unsigned long long v = std::strtoull(mb, &end, 10);
    // The whole text must be a number: "512" gives 536870912 bytes, "512M" the default. Below
    // 2^44, the shift by 20 still fits 64 bits.
    if (end && *end == '\0' && v > 0 && v < (1ull << 44)) return size_t(v) << 20;
  }
  return default_cache_ceiling;
}

frame_cache::frame_cache(int start, int end, size_t budget)
    : start_(start), end_(std::max(start, end)), budget_(budget) {}

std::shared_ptr<const cached_frame> frame_cache::take(int frame) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(frame);
  if (it == entries_.end()) return nullptr;
  // Splicing relinks the node without copying it, so the stored iterator stays valid.
  used_list_.splice(used_list_.begin(), used_list_, it->second.where);
  return it->second.frame;
}

bool frame_cache::holds(int frame) const {
  std::lock_guard lock(mutex_);
  return entries_.count(frame) != 0;
}

void frame_cache::unlink(int frame) {
  auto it = entries_.find(frame);
  if (it == entries_.end()) return;
  // The size must be subtracted while the entry still holds the frame.
  used_ -= it->second.frame->bytes();
  used_list_.erase(it->second.where);
  entries_.erase(it);
}

bool frame_cache::store_locked(int frame, std::shared_ptr<const cached_frame> f,
                               const std::vector<int> &protect, int keep, bool may_fail) {
  if (!in_range(frame) || !f) return false;
  // An older frame of this number goes first, so its bytes are not counted twice; it stays gone
  // even if the store then fails.
  unlink(frame);
  size_t need = f->bytes();
  if (need > budget_) return false;
  // Walk from the least recently used end, skipping frames that must stay.
  auto it = used_list_.end();
  while (used_ + need > budget_ && it != used_list_.begin()) {
    --it;
    int victim = *it;
    bool stays = victim == keep || std::find(protect.begin(), protect.end(), victim) != protect.end();
    if (stays) continue;
    // Erasing invalidates only the victim's iterator, so the walk resumes from its neighbour. With
    // budget 100, three frames of 30 and a need of 30, one eviction suffices: 60 + 30 fits.
    auto next = std::next(it);
    unlink(victim);
    it = next;
  }
  if (used_ + need > budget_ && may_fail) return false;
  used_list_.push_front(frame);
  entries_[frame] = entry{std::move(f), used_list_.begin()};
  used_ += need;
  return true;
}

bool frame_cache::store(int frame, std::shared_ptr<const cached_frame> f, int keep) {
  std::lock_guard lock(mutex_);
  return store_locked(frame, std::move(f), {}, keep, true);
}

bool frame_cache::store_ahead(int frame, std::shared_ptr<const cached_frame> f,
                              const std::vector<int> &protect) {
  std::lock_guard lock(mutex_);
  return store_locked(frame, std::move(f), protect, INT32_MIN, true);
}

void frame_cache::replace(int frame, std::shared_ptr<const cached_frame> f) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(frame);
  if (it == entries_.end() || !f) return;
  // The sum follows the new size, but the order of use stays and nothing is evicted.
  used_ -= it->second.frame->bytes();
  it->second.frame = std::move(f);
  used_ += it->second.frame->bytes();
}

void frame_cache::drop(int frame) {
  std::lock_guard lock(mutex_);
  if (in_range(frame)) unlink(frame);
}

void frame_cache::keep_only(const std::vector<int> &frames) {
  std::lock_guard lock(mutex_);
  // Numbers are gathered first because unlink erases from the map being iterated.
  std::vector<int> gone;
  for (const auto &[frame, e] : entries_)
    if (std::find(frames.begin(), frames.end(), frame) == frames.end()) gone.push_back(frame);
  for (int frame : gone) unlink(frame);
}

size_t frame_cache::used() const {
  std::lock_guard lock(mutex_);
  return used_;
}

std::vector<int> frame_cache::order() const {
  std::lock_guard lock(mutex_);
  return {used_list_.begin(), used_list_.end()};
}
