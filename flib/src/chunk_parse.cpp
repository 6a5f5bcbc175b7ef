// The chunk parser: walks the tree from the current level, calling the form, list and chunk handlers.
#include "chunk_internal.h"
#include "flib/error.h"

using namespace fl_chunk;

namespace {

fl_handler group_handler(fl_stream *s, const fl_context *group) {
  if (group->flags & (FL_K_FORM | FL_K_PROP)) return s->form_handler;
  if (group->flags & (FL_K_CAT | FL_K_LIST)) return s->list_handler;
  return nullptr;
}

// One step of the walk: 0 to go on, else the result that ends it (1 at the end of the level it started at).
// The walk keeps its place in the stream's levels rather than on the call stack, so deep files cost no stack.
int parse_step(fl_stream *s, int base) {
  uint32_t id = 0;
  int32_t size = 0;
  int status = fl_next(s, &id, &size);
  if (status == 0) {
    if (s->chunk_handler) {
      if (int r = s->chunk_handler(s, id, size)) return r;
    }
    return fl_skip(s);
  }
  if (status == FL_GROUP_READ) {
    uint32_t type = 0;
    if (int r = fl_enter_group(s, &id, &type)) return r;
    fl_handler h = group_handler(s, s->cur->parent);
    return h ? h(s, id, int32_t(type)) : 0;
  }
  if (status == FL_INCOMPLETE && s->cur->level == 0) {
    fl_set_error(0);  // a file that ends inside a group's type simply ends
    return FL_END;
  }
  if (status != FL_END) return status;
  if (s->cur->level > 0 && s->chunk_handler) {
    if (int r = s->chunk_handler(s, ID_GEND, 0)) return r;
  }
  if (s->cur->level <= base) return FL_END;
  return fl_leave_group(s);
}

}  // namespace

int fl_parse(fl_stream *s) {
  if (!s) return fl_set_error(FL_BAD_CALL);
  const int base = s->cur->level;
  int result;
  while ((result = parse_step(s, base)) == 0) {
  }
  if (result != FL_END && result != FL_BREAK) fl_set_error(result);
  return result == FL_END ? 0 : result;
}
