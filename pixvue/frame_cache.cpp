// The frame cache of animations: decoded frames kept by frame number within a memory budget, the least
// recently used evicted first, safe to fill from decoding threads.
#include "frame_cache.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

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
  long pages = sysconf(_SC_AVPHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? size_t(pages) * size_t(page) : 0;
}

frame_cache::frame_cache(int start, int end, size_t budget)
    : start_(start), end_(std::max(start, end)), budget_(budget) {
  entries_.resize(size_t(end_ - start_) + 1);
  where_.resize(entries_.size(), used_list_.end());
}

std::shared_ptr<const cached_frame> frame_cache::take(int frame) {
  std::lock_guard lock(mutex_);
  if (!in_range(frame) || !entries_[frame - start_]) return nullptr;
  auto &it = where_[frame - start_];
  used_list_.splice(used_list_.begin(), used_list_, it);
  return entries_[frame - start_];
}

bool frame_cache::holds(int frame) const {
  std::lock_guard lock(mutex_);
  return in_range(frame) && entries_[frame - start_] != nullptr;
}

void frame_cache::unlink(int frame) {
  size_t i = size_t(frame - start_);
  if (!entries_[i]) return;
  used_ -= entries_[i]->bytes();
  entries_[i].reset();
  used_list_.erase(where_[i]);
  where_[i] = used_list_.end();
}

bool frame_cache::store_locked(int frame, std::shared_ptr<const cached_frame> f,
                               const std::vector<int> &protect, int keep, bool may_fail) {
  if (!in_range(frame) || !f) return false;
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
    auto next = std::next(it);
    unlink(victim);
    it = next;
  }
  if (used_ + need > budget_) {
    if (may_fail) return false;
  }
  size_t i = size_t(frame - start_);
  used_list_.push_front(frame);
  where_[i] = used_list_.begin();
  entries_[i] = std::move(f);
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
  if (!in_range(frame) || !entries_[frame - start_] || !f) return;
  size_t i = size_t(frame - start_);
  used_ -= entries_[i]->bytes();
  entries_[i] = std::move(f);
  used_ += entries_[i]->bytes();
}

void frame_cache::drop(int frame) {
  std::lock_guard lock(mutex_);
  if (in_range(frame)) unlink(frame);
}

size_t frame_cache::used() const {
  std::lock_guard lock(mutex_);
  return used_;
}

std::vector<int> frame_cache::order() const {
  std::lock_guard lock(mutex_);
  return {used_list_.begin(), used_list_.end()};
}
