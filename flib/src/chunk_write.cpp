// Writing the chunk tree: headers, bounded data, padding, size patches, group terminators and end markers.
#include <cstring>

#include "chunk_internal.h"
#include "flib/bytes.h"
#include "flib/error.h"

using namespace fl_chunk;

namespace {

const uint8_t zeros[16] = {};

int write_all(fl_stream *s, const void *buf, int64_t n) {
  if (n <= 0 || fl_write(s, buf, n) == n) return 0;
  return fl_get_error() ? fl_get_error() : fl_set_error(FL_SYSTEM);
}

// Classifies and checks a header about to be written at the current level. The chunk takes its size and
// header in its group, padded too when `padded` (the scratch-block path); a group of unknown size takes any
// amount.
int begin_header(fl_stream *s, uint32_t id, int32_t size, bool padded) {
  fl_context *c = s->cur;
  auto fail = [c](int code) {
    clear_chunk(c);
    return fl_set_error(code);
  };
  if (int r = classify(s, id, size)) return fail(r);
  if (c->level == 0 && !(c->flags & FL_K_TOP)) return fail(FL_BAD_ROOT);
  if ((c->flags & FL_K_PROP) && !(c->parent->flags & FL_K_HOLDS_PROP)) return fail(FL_UNEXPECTED_BLOCK);
  if (size_unknown(c->size)) {
    c->size = sequential(s) ? FL_SIZE_SEQUENTIAL : FL_SIZE_PATCH;
  } else if (c->level > 0) {
    fl_context *p = c->parent;
    int64_t room = (padded ? pad_to(size, c->mask) : int64_t(size)) + 8;
    if (!size_unknown(p->size) && int64_t(p->size) - (4 + s->pos() - c->position) < room)
      return fail(FL_PAST_BLOCK);
  }
  return 0;
}

int write_header(fl_stream *s) {
  fl_context *c = s->cur;
  uint8_t header[8];
  fl_put_be32(header, c->id);
  fl_put_be32(header + 4, uint32_t(c->size));
  if (int r = write_all(s, header, 8)) {
    clear_chunk(c);
    return r;
  }
  c->flags |= FL_K_HEADER_WRITTEN;
  c->consumed = 0;
  return 0;
}

// Writes the chunk's true size into its header, `back` bytes behind the current position.
int patch_size(fl_stream *s, int64_t back, int64_t size) {
  if (size > INT32_MAX) return fl_set_error(FL_BAD_SIZE);
  uint8_t field[4];
  fl_put_be32(field, uint32_t(size));
  int64_t here = s->pos();
  int64_t at = here - back;
  if (at < 0) return fl_set_error(FL_SYSTEM);
  if (s->flags() & FL_F_MEMORY) {
    memcpy(s->mem + at, field, 4);
    return 0;
  }
  int64_t consumed = s->cur->consumed;
  bool ok = fl_seek(s, at, 0) == 0 && fl_write(s, field, 4) == 4 && fl_seek(s, here, 0) == 0;
  s->cur->consumed = consumed;
  return ok ? 0 : fl_set_error(FL_SYSTEM);
}

// A chunk of unknown size is padded to its own alignment, so that its patched size and the padding a reader
// skips agree; a chunk closed by an end marker is padded at least to 4 bytes, where the marker is looked for.
int finish_unknown(fl_stream *s) {
  fl_context *c = s->cur;
  bool marker = c->size == FL_SIZE_SEQUENTIAL && !(c->flags & FL_K_RESERVED);
  int64_t consumed = c->consumed;
  int64_t padded = pad_to(consumed, c->mask);
  if (marker) padded = pad_to(padded, 3);
  if (int r = write_all(s, zeros, padded - consumed)) return r;
  if (c->size == FL_SIZE_PATCH) return patch_size(s, padded + 4, consumed);
  if (marker) {
    uint8_t eovc[8];
    fl_put_be32(eovc, ID_EOVC);
    fl_put_be32(eovc + 4, uint32_t(FL_SIZE_EOVC));
    return write_all(s, eovc, 8);
  }
  return 0;
}

bool pending_new_chunk(const fl_context *c) {
  return c->id && !(c->flags & (FL_K_HEADER_READ | FL_K_HEADER_WRITTEN));
}

}  // namespace

int fl_begin_chunk(fl_stream *s, uint32_t id, int32_t size) {
  if (!s) return fl_set_error(FL_BAD_CALL);
  if (int r = begin_header(s, id, size, false)) return r;
  return write_header(s);
}

int64_t fl_write_data(fl_stream *s, const void *buf, int64_t n) {
  if (!s) return 0;
  fl_context *c = s->cur;
  if (n < 0) return fl_set_error(FL_BAD_SIZE), 0;
  if (!c->id || !(c->flags & FL_K_HEADER_WRITTEN)) return fl_set_error(FL_NO_CHUNK), 0;
  if (!size_unknown(c->size) && n > c->size - c->consumed) return fl_set_error(FL_PAST_BLOCK), 0;
  int64_t consumed = c->consumed;
  if (n && fl_write(s, buf, n) != n) return 0;
  c->consumed = consumed + n;
  return n;
}

int fl_end_chunk(fl_stream *s) {
  if (!s) return fl_set_error(FL_BAD_CALL);
  fl_context *c = s->cur;
  if (!c->id) return 0;
  if (c->flags & FL_K_HEADER_READ) return fl_skip(s);
  if (pending_new_chunk(c)) return fl_send_chunk(s, 0);
  int r = 0;
  if (!size_unknown(c->size)) {
    if (c->consumed != c->size) return fl_set_error(FL_BAD_SIZE);
    r = write_all(s, zeros, pad_to(c->size, c->mask) - c->size);
  } else {
    r = finish_unknown(s);
  }
  if (r) return r;
  clear_chunk(c);
  return 0;
}

int fl_put_chunk(fl_stream *s, uint32_t id, int32_t size, const void *data) {
  if (!s) return fl_set_error(FL_BAD_CALL);
  if (size < 0) return fl_set_error(FL_BAD_SIZE);
  if (int r = fl_begin_chunk(s, id, size)) return r;
  if (data) {
    if (size && fl_write_data(s, data, size) != size) return fl_get_error();
  } else {
    for (int64_t left = size; left > 0;) {
      int64_t n = left < int64_t(sizeof zeros) ? left : int64_t(sizeof zeros);
      if (fl_write_data(s, zeros, n) != n) return fl_get_error();
      left -= n;
    }
  }
  return fl_end_chunk(s);
}

void *fl_new_chunk(fl_stream *s, uint32_t id, int32_t size) {
  if (!s) return nullptr;
  fl_context *c = s->cur;
  if (c->id) return fl_set_error(FL_NESTED_WRITE), nullptr;
  if (size < 0) return fl_set_error(FL_BAD_SIZE), nullptr;
  if (begin_header(s, id, size, true)) return nullptr;
  c->size = size;  // the whole data is at hand: even a group's size is known
  auto *area = static_cast<uint8_t *>(fl_reserve(s, int64_t(size) + 8));
  if (!area) {
    clear_chunk(c);
    return nullptr;
  }
  fl_put_be32(area, id);
  fl_put_be32(area + 4, uint32_t(size));
  return area + 8;
}

int fl_send_chunk(fl_stream *s, int32_t n) {
  if (!s) return fl_set_error(FL_BAD_CALL);
  if (n < 0) return 0;
  fl_context *c = s->cur;
  if (!pending_new_chunk(c)) return fl_set_error(FL_NO_CHUNK);
  if (n > c->size) return fl_set_error(FL_BAD_SIZE);
  if (n == 0) n = c->size;
  uint8_t *area = (s->flags() & FL_F_MEMORY) ? s->mem + s->pos() : s->scratch;
  if (n != c->size) fl_put_be32(area + 4, uint32_t(n));
  int64_t padded = pad_to(n, c->mask);
  // In a memory buffer the area is the buffer itself: its padding must still fit in it.
  if ((s->flags() & FL_F_MEMORY) && s->limit != FL_UNKNOWN && s->pos() + 8 + padded > s->limit)
    return fl_set_error(FL_PAST_BLOCK);
  memset(area + 8 + n, 0, size_t(padded - n));
  if (int r = fl_commit(s, 8 + padded)) return r;
  clear_chunk(c);
  return 0;
}

int fl_begin_group(fl_stream *s, uint32_t id, uint32_t type) {
  if (!s) return fl_set_error(FL_BAD_CALL);
  if (type & 0x80000000u) return fl_set_error(FL_BAD_ID);
  if (int r = begin_header(s, id, -1, false)) return r;
  fl_context *c = s->cur;
  if (!(c->flags & FL_K_GROUP)) {
    clear_chunk(c);  // a plain chunk cannot hold members
    return fl_set_error(FL_BAD_ID);
  }
  if (int r = write_header(s)) return r;
  uint8_t t[4];
  fl_put_be32(t, type);
  if (fl_write_data(s, t, 4) != 4) return fl_get_error();
  c->type = type;
  c->end = NO_BOUND;
  return open_level(s);
}

int fl_end_group(fl_stream *s) {
  if (!s) return fl_set_error(FL_BAD_CALL);
  fl_context *c = s->cur;
  if (c->level == 0) return fl_set_error(FL_NO_GROUP);
  fl_context *p = c->parent;
  if (!(p->flags & FL_K_HEADER_WRITTEN)) return fl_leave_group(s);
  if (c->id) {
    if (int r = fl_end_chunk(s)) return r;
  }
  if (p->size == FL_SIZE_SEQUENTIAL) {
    uint8_t gend[8] = {};
    fl_put_be32(gend, ID_GEND);
    if (int r = write_all(s, gend, 8)) return r;
  }
  close_level(s);
  return fl_end_chunk(s);
}

int fl_finish_levels(fl_stream *s) {
  if (!s || !s->cur) return 0;
  for (;;) {
    fl_context *c = s->cur;
    if (c->id && !(c->flags & FL_K_HEADER_READ)) {
      if (int r = fl_end_chunk(s)) return r;
    }
    if (c->level == 0) return 0;
    if (int r = fl_end_group(s)) return r;
  }
}
