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

// Never destroyed: frames held by other objects that end with the process give their blocks back after
// every static object may be gone, and the blocks stay reachable (not leaked) until the process ends.
struct block_pool {
  std::mutex mutex;
  std::vector<kept_block> blocks;
};

block_pool &the_pool() {
  static block_pool *pool = new block_pool;
  return *pool;
}

}  // namespace

void *take_frame_buffer(size_t bytes) {
  if (bytes == 0) bytes = 1;
  void *found = nullptr;
  {
    block_pool &p = the_pool();
    std::lock_guard lock(p.mutex);
    for (size_t i = 0; i < p.blocks.size(); i++) {
      if (p.blocks[i].bytes != bytes) continue;
      found = p.blocks[i].block;
      p.blocks.erase(p.blocks.begin() + long(i));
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
    block_pool &p = the_pool();
    std::lock_guard lock(p.mutex);
    if (p.blocks.size() < kept_at_most) {
      p.blocks.push_back({block, bytes});
      return;
    }
  }
  std::free(block);
}

void release_frame_buffers() {
  std::vector<kept_block> old;
  {
    block_pool &p = the_pool();
    std::lock_guard lock(p.mutex);
    old.swap(p.blocks);
  }
  for (const kept_block &k : old) std::free(k.block);
}

size_t kept_frame_buffers() {
  block_pool &p = the_pool();
  std::lock_guard lock(p.mutex);
  return p.blocks.size();
}
