// Owned memory blocks: each carries a header that links it into one list, so a stream frees all it owns at close.
#include <cstdlib>
#include <cstring>

#include "flib/error.h"
#include "flib/stream.h"

// Hands out heap blocks whose bookkeeping sits directly in front of the pointer the caller sees.
// Each block may belong to one doubly linked list, and freeing a block unlinks it first, so single
// frees and freeing a whole list can be mixed. Resizing goes through the same link and unlink
// steps, which also lets a block change lists. Pointers passed back in must come from these
// functions, because the header is found by stepping back from them.
struct alignas(16) fl_block_header {
  fl_block_header *next;
  fl_block_header *prev;
  fl_blocks *list;
  size_t size;
};

namespace {

fl_block_header *header_of(const void *block) {
  return const_cast<fl_block_header *>(reinterpret_cast<const fl_block_header *>(block) - 1);
}

void unlink_block(fl_block_header *h) {
  if (!h->list) return;
  if (h->prev)
    h->prev->next = h->next;
  else
    h->list->head = h->next;
  if (h->next) h->next->prev = h->prev;
  h->next = h->prev = nullptr;
  h->list = nullptr;
}

void link_block(fl_block_header *h, fl_blocks *list) {
  unlink_block(h);
  // A null list leaves the block on its own, to be freed by its holder.
  if (!list) return;
  h->list = list;
  h->prev = nullptr;
  h->next = list->head;
  if (list->head) list->head->prev = h;
  list->head = h;
}

void *new_block(size_t n, fl_blocks *list, bool zero) {
  if (n == 0) return nullptr;
  // Adding the header to a size this large would wrap round and allocate too little.
  if (n > SIZE_MAX - sizeof(fl_block_header)) {
    fl_set_error(FL_NO_MEMORY);
    return nullptr;
  }
  void *raw = zero ? calloc(1, sizeof(fl_block_header) + n) : malloc(sizeof(fl_block_header) + n);
  if (!raw) {
    fl_set_error(FL_NO_MEMORY);
    return nullptr;
  }
  auto *h = static_cast<fl_block_header *>(raw);
  h->next = h->prev = nullptr;
  h->list = nullptr;
  h->size = n;
  link_block(h, list);
  return h + 1;
}

}  // namespace

void *fl_alloc(size_t n, fl_blocks *list) { return new_block(n, list, false); }

void *fl_calloc(size_t n, fl_blocks *list) { return new_block(n, list, true); }

void fl_free(void *block) {
  if (!block) return;
  fl_block_header *h = header_of(block);
  unlink_block(h);
  free(h);
}

void *fl_realloc(void *block, size_t n, fl_blocks *list) {
  if (!block) return fl_alloc(n, list);
  if (n == 0) {
    fl_free(block);
    return nullptr;
  }
  fl_block_header *h = header_of(block);
  if (n > SIZE_MAX - sizeof(fl_block_header)) {
    fl_set_error(FL_NO_MEMORY);
    return nullptr;
  }
  // The neighbours hold this header's address, which realloc may change, so the block leaves the
  // list before the call.
  unlink_block(h);
  auto *moved = static_cast<fl_block_header *>(realloc(h, sizeof(fl_block_header) + n));
  if (!moved) {
    // A failed realloc leaves the old block valid, so it is linked again, into the list given
    // here.
    link_block(h, list);
    fl_set_error(FL_NO_MEMORY);
    return nullptr;
  }
  moved->size = n;
  moved->list = nullptr;
  link_block(moved, list);
  return moved + 1;
}

// Contents survive only when the block is already big enough: a 100-byte block asked for 60 comes
// back as it is, while asking for 200 frees it before allocating, so a failure leaves neither.
void *fl_ensure(void *block, size_t n, fl_blocks *list) {
  if (block && header_of(block)->size >= n) {
    link_block(header_of(block), list);
    return block;
  }
  fl_free(block);
  return fl_alloc(n, list);
}

// Unlike fl_ensure, this keeps the contents when it enlarges, and a failed enlargement leaves the
// old block allocated.
void *fl_grow(void *block, size_t n, fl_blocks *list) {
  if (block && header_of(block)->size >= n) {
    link_block(header_of(block), list);
    return block;
  }
  return fl_realloc(block, n, list);
}

// Each fl_free unlinks the head and so moves it on, which is what ends the loop.
void fl_free_list(fl_blocks *list) {
  if (!list) return;
  while (list->head) fl_free(list->head + 1);
}

size_t fl_block_size(const void *block) { return block ? header_of(block)->size : 0; }
