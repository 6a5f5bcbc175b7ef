// Reused picture buffers: a small, locked list of blocks by size, shared by the main and decoding threads.
#include "frame_buffers.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Enough for the frames in flight between the cache dropping them and the workers decoding the next ones;
// each kept block is memory the process holds without showing anything.
constexpr size_t kept_at_most = 4;

struct kept_block {
  void *block;
  size_t bytes;
};

std::mutex pool_mutex;
std::vector<kept_block> pool;

}  // namespace

void *take_frame_buffer(size_t bytes) {
  if (bytes == 0) bytes = 1;
  void *found = nullptr;
  {
    std::lock_guard lock(pool_mutex);
    for (size_t i = 0; i < pool.size(); i++) {
      if (pool[i].bytes != bytes) continue;
      found = pool[i].block;
      pool.erase(pool.begin() + long(i));
      break;
    }
  }
  if (!found) return std::calloc(bytes, 1);
  std::memset(found, 0, bytes);
  return found;
}

void give_frame_buffer(void *block, size_t bytes) {
  if (!block) return;
  {
    std::lock_guard lock(pool_mutex);
    if (pool.size() < kept_at_most) {
      pool.push_back({block, bytes});
      return;
    }
  }
  std::free(block);
}

void release_frame_buffers() {
  std::vector<kept_block> old;
  {
    std::lock_guard lock(pool_mutex);
    old.swap(pool);
  }
  for (const kept_block &k : old) std::free(k.block);
}

size_t kept_frame_buffers() {
  std::lock_guard lock(pool_mutex);
  return pool.size();
}
