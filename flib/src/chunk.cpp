// Chunk identifiers and their classification, and the levels of open groups with their context pool.
#include <algorithm>
#include <new>

#include "chunk_internal.h"
#include "flib/error.h"

namespace fl_chunk {
namespace {

// Decides what a chunk identifier means and keeps the stack of open groups for a stream.
// Classifying fills in the current level's chunk from a table of registered identifiers, taking
// the alignment of the enclosing group into account. Opening a level pushes a context below the
// current one; closing it pops the context and adds the bytes passed to the parent's count.
// Contexts are recycled through a free list shared by all streams, so a released one must not be
// read again.
constexpr uint32_t FORM_FAMILY = FL_K_GROUP | FL_K_FORM | FL_K_TOP | FL_K_RESERVED;
constexpr uint32_t CAT_FAMILY = FL_K_GROUP | FL_K_CAT | FL_K_TOP | FL_K_RESERVED;
constexpr uint32_t LIST_FAMILY = FL_K_GROUP | FL_K_LIST | FL_K_TOP | FL_K_HOLDS_PROP | FL_K_RESERVED;
constexpr uint32_t PROP_FAMILY = FL_K_GROUP | FL_K_PROP | FL_K_RESERVED;

struct registered_id {
  // The mask is the alignment less one, as pad_to expects: with mask 3, a length of 5 is padded to
  // 8.
  uint32_t id;
  uint32_t mask;
  uint32_t kind;
};

// The first twelve are the group families; a family is known by the first three characters.
constexpr registered_id registered[] = {
    {FL_ID("FOR4"), 3, FORM_FAMILY}, {FL_ID("FORM"), 1, FORM_FAMILY}, {FL_ID("FOR8"), 7, FORM_FAMILY},
    {FL_ID("CAT4"), 3, CAT_FAMILY},  {FL_ID("CAT "), 1, CAT_FAMILY},  {FL_ID("CAT8"), 7, CAT_FAMILY},
    {FL_ID("LIS4"), 3, LIST_FAMILY}, {FL_ID("LIST"), 1, LIST_FAMILY}, {FL_ID("LIS8"), 7, LIST_FAMILY},
    {FL_ID("PRO4"), 3, PROP_FAMILY}, {FL_ID("PROP"), 1, PROP_FAMILY}, {FL_ID("PRO8"), 7, PROP_FAMILY},
    {ID_GEND, 3, FL_K_RESERVED},     {ID_PATH, 3, FL_K_RESERVED},     {FL_ID("INCL"), 3, 0},
};
constexpr int family_count = 12;
constexpr uint32_t prefix_mask = 0xFFFFFF00u;

// Searches the half-open range from..to, so the group families and the remaining identifiers can
// be looked up separately.
const registered_id *find(uint32_t id, int from, int to) {
  for (int i = from; i < to; i++)
    if (registered[i].id == id) return &registered[i];
  return nullptr;
}

bool family_prefix(uint32_t id, bool root) {
  uint32_t prefix = id & prefix_mask;
  if (root && prefix == (FL_ID("PRO4") & prefix_mask)) return false;  // PROP is never a root group
  for (int i = 0; i < family_count; i++)
    if ((registered[i].id & prefix_mask) == prefix) return true;
  return false;
}

// Free contexts, linked through their parent pointers. Process-wide and touched by the main thread only.
fl_context *free_contexts = nullptr;

fl_context *take_context() {
  if (fl_context *c = free_contexts) {
    free_contexts = c->parent;
    *c = fl_context{};
    return c;
  }
  return new (std::nothrow) fl_context{};
}

// The parent pointer becomes the free-list link here, so callers must fetch the real parent
// beforehand.
void give_back(fl_context *c) {
  c->child = nullptr;
  c->parent = free_contexts;
  free_contexts = c;
}

}  // namespace

void clear_chunk(fl_context *c) {
  c->flags &= ~(FL_K_KIND_MASK | FL_K_HEADER_READ | FL_K_HEADER_WRITTEN);
  c->id = 0;
  c->size = 0;
  c->type = 0;
  c->consumed = 0;
}

// Identifier and size are recorded before the checks, so they remain in the level even when an
// error is returned.
int classify(fl_stream *s, uint32_t id, int32_t size) {
  fl_context *c = s->cur;
  bool root = c->level == 0;
  clear_chunk(c);
  // The parent's mask is that of the enclosing group, so its alignment carries down to everything
  // inside.
  c->mask = root ? 1 : c->parent->mask;
  c->id = id;
  c->size = size;
  const registered_id *r = nullptr;
  if (family_prefix(id, root)) {
    r = find(id, 0, family_count);
    if (!r) {
      // A family prefix with an unregistered digit, such as FOR5, is refused as reserved. FORX is
      // not: it falls through and becomes a plain chunk, even at the root.
      uint8_t last = uint8_t(id);
      if (last >= '0' && last <= '9') return FL_RESERVED_ID;
    } else if (size == 0) {
      c->size = FL_SIZE_PATCH;
    }
  } else if (root) {
    return FL_BAD_ROOT;
  }
  if (!r) r = find(id, family_count, int(std::size(registered)));
  if (r) {
    // Masks are 1, 3 or 7, so the larger is the stricter: a FORM inside a FOR8 keeps 7.
    c->mask = std::max(c->mask, r->mask);
    c->flags |= r->kind;
  } else {
    c->flags |= FL_K_PLAIN;
  }
  return 0;
}

int64_t level_bound(fl_stream *s, const fl_context *c) {
  return c->level == 0 ? NO_BOUND : c->parent->end;
}

// The result is measured from the stream's present position, so it shrinks as data is read and
// turns negative past the group's end.
int64_t group_room(fl_stream *s) {
  fl_context *c = s->cur;
  if (c->level == 0 || c->parent->end == NO_BOUND) return NO_BOUND;
  return c->parent->end - s->pos();
}

int open_level(fl_stream *s) {
  fl_context *p = s->cur;
  fl_context *c = take_context();
  if (!c) return fl_set_error(FL_NO_MEMORY);
  c->parent = p;
  p->child = c;
  // The stream's own flags pass to the new level, but the bits describing the parent's chunk must
  // not, since no chunk has been read here yet.
  c->flags = p->flags & ~(FL_K_KIND_MASK | FL_K_HEADER_READ | FL_K_HEADER_WRITTEN);
  c->mask = p->mask;
  // close_level subtracts this starting point: a level opened at 12 and closed at 112 adds 100 to
  // the parent's consumed count.
  c->position = s->pos();
  c->level = p->level + 1;
  s->cur = c;
  return 0;
}

void close_level(fl_stream *s) {
  fl_context *c = s->cur;
  fl_context *p = c->parent;
  p->consumed += s->pos() - c->position;
  p->child = nullptr;
  s->cur = p;
  give_back(c);
}

int seek_to(fl_stream *s, int64_t target) {
  if (target == s->pos()) return 0;
  int r = fl_seek(s, target, 0);
  // Makes sure a failed seek leaves an error set, without replacing a more specific one.
  if (r && !fl_get_error()) fl_set_error(r);
  return r;
}

}  // namespace fl_chunk

using namespace fl_chunk;

// Abandons every open level without adding to the parents' consumed counts, unlike close_level.
// The stream position and the root's own chunk fields stay as they are, so a caller starting
// afresh has to reset those itself.
void fl_drop_levels(fl_stream *s) {
  if (!s) return;
  if (!s->cur) s->cur = &s->root;
  while (s->cur != &s->root && s->cur->parent) {
    fl_context *c = s->cur;
    s->cur = c->parent;
    give_back(c);
  }
  s->cur = &s->root;
  s->root.child = nullptr;
}

void fl_set_handlers(fl_stream *s, fl_handler form, fl_handler list, fl_handler chunk) {
  if (!s) return;
  s->form_handler = form;
  s->list_handler = list;
  s->chunk_handler = chunk;
}
void fl_set_form_handler(fl_stream *s, fl_handler h) {
  if (s) s->form_handler = h;
}
void fl_set_list_handler(fl_stream *s, fl_handler h) {
  if (s) s->list_handler = h;
}
void fl_set_chunk_handler(fl_stream *s, fl_handler h) {
  if (s) s->chunk_handler = h;
}
