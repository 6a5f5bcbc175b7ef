// Reading the chunk tree: headers, entering and leaving groups, skipping, bounded reads of chunk data.
#include <algorithm>
#include <cstring>

#include "chunk_internal.h"
#include "flib/bytes.h"
#include "flib/error.h"

using namespace fl_chunk;

namespace {

constexpr uint32_t ID_FRAM = FL_ID("FRAM");
constexpr uint32_t ID_GRUP = FL_ID("GRUP");
constexpr uint32_t ID_SHAP = FL_ID("SHAP");
constexpr int64_t scan_ahead = 4096;
constexpr int64_t first_piece = 65536;

bool is_scanned(uint32_t id) {
  return id == ID_FRAM || id == ID_GRUP || id == ID_SHAP;
}

int fail(fl_context *c, int code) {
  clear_chunk(c);
  return fl_set_error(code);
}

// FRAM, GRUP and SHAP chunks carry no usable size: they run up to the next of their kind. The look-ahead
// stays inside the enclosing group so that a lying group cannot stretch a chunk beyond its own end.
int scan_size(fl_stream *s, int64_t room) {
  uint8_t buf[scan_ahead];
  int64_t want = std::min(scan_ahead, room);
  int64_t got = want > 0 ? fl_read(s, buf, want) : 0;
  if (got > 0 && fl_unread(s, buf, got) != got) return fl_get_error() ? fl_get_error() : FL_SYSTEM;
  int64_t size = got;
  for (int64_t o = 0; o + 4 <= got; o += 2) {
    if (is_scanned(fl_get_be32(buf + o))) {
      size = o;
      break;
    }
  }
  s->cur->size = int32_t(size);
  s->cur->consumed = 0;
  return 0;
}

// Reads and discards up to n bytes of padding; a short read only means the input ended there.
void skip_padding(fl_stream *s, int64_t n, int64_t bound) {
  if (bound != NO_BOUND) n = std::min(n, bound - s->pos());
  uint8_t pad[8];
  if (n > 0) fl_read(s, pad, n);
}

// The group enclosing the current level has reached its end: move behind its padding (and an end marker that
// a writer of unknown sizes may have put after it), then return to the enclosing level.
int finish_level(fl_stream *s) {
  fl_context *c = s->cur;
  fl_context *p = c->parent;
  int64_t bound = level_bound(s, p);
  if (!size_unknown(p->size) && p->end != NO_BOUND) {
    if (int r = seek_to(s, p->end)) return r;
    skip_padding(s, pad_to(p->size, p->mask) - p->size, bound);
  } else {
    int64_t consumed = 4 + s->pos() - c->position;
    skip_padding(s, pad_to(consumed, p->mask) - consumed, bound);
    if (bound == NO_BOUND || bound - s->pos() >= 8) {
      uint8_t marker[8];
      int64_t got = fl_read(s, marker, 8);
      if (got > 0 && !(got == 8 && fl_get_be32(marker) == ID_EOVC)) fl_unread(s, marker, got);
    }
  }
  close_level(s);
  clear_chunk(s->cur);
  return 0;
}

// Reads 4-byte words until the end marker "EOVC" 80 00 00 00, staying inside the enclosing group.
int find_end_marker(fl_stream *s) {
  uint32_t previous = 0;
  for (;;) {
    int64_t room = group_room(s);
    uint8_t word[4];
    if (room < 4 || fl_read(s, word, 4) != 4) return fl_set_error(FL_NO_END_MARKER);
    uint32_t w = fl_get_be32(word);
    if (previous == ID_EOVC && w == uint32_t(FL_SIZE_EOVC)) return 0;
    previous = w;
  }
}

int skip_group(fl_stream *s) {
  fl_context *c = s->cur;
  if (size_unknown(c->size)) {
    if (int r = fl_enter_group(s, nullptr, nullptr)) return r;
    return fl_leave_group(s);
  }
  int64_t start = s->pos() - c->consumed;
  if (int r = seek_to(s, start + c->size)) return r;
  skip_padding(s, pad_to(c->size, c->mask) - c->size, level_bound(s, c));
  clear_chunk(c);
  return 0;
}

}  // namespace

int fl_next(fl_stream *s, uint32_t *id, int32_t *size) {
  if (!s) return fl_set_error(FL_BAD_CALL);
  fl_context *c = s->cur;
  auto held = [&](int status) {
    if (id) *id = c->id;
    if (size) *size = c->size;
    return status;
  };
  if (c->id) {
    if (!(c->flags & FL_K_HEADER_READ)) return fl_set_error(FL_NESTED_READ);
    if (c->id == ID_GEND) return held(FL_END);
    if (c->flags & FL_K_GROUP) return held(FL_GROUP_READ);
    if (c->consumed == 0) return held(0);
    // The caller has read part of this chunk: the rest of it is passed over.
    if (int r = fl_skip(s)) return r;
  }
  bool root = c->level == 0;
  int64_t room = group_room(s);
  if (room == 0) return FL_END;
  if (room < 8) return fl_set_error(FL_BAD_BLOCK);

  uint8_t header[8];
  if (fl_read(s, header, 8) < 8) return FL_END;
  uint32_t nid = fl_get_be32(header);
  int32_t nsize = int32_t(fl_get_be32(header + 4));
  if (nsize < 0 && !size_marker(nsize)) return fl_set_error(root ? FL_BAD_ROOT : FL_BAD_SIZE);
  if (nsize >= 0 && room != NO_BOUND && nsize > room - 8) return fl_set_error(FL_BAD_SIZE);

  if (int r = classify(s, nid, nsize)) return fail(c, r);
  if (root && !(c->flags & FL_K_TOP)) return fail(c, FL_BAD_ROOT);
  if ((c->flags & FL_K_PROP) && !(c->parent->flags & FL_K_HOLDS_PROP)) return fail(c, FL_UNEXPECTED_BLOCK);
  c->flags |= FL_K_HEADER_READ;

  if (c->flags & FL_K_GROUP) {
    uint8_t type[4];
    if (fl_read_data(s, type, 4) != 4) return fail(c, fl_get_error() ? fl_get_error() : FL_INCOMPLETE);
    c->type = fl_get_be32(type);
    if (id) *id = c->id;
    if (size) *size = c->size;
    return FL_GROUP_READ;
  }
  if (nid == ID_GEND) {
    // The terminator ends the enclosing group; a group written without its size learns it here.
    fl_context *p = c->parent;
    int64_t count = 4 + s->pos() - c->position;
    if (p->size == FL_SIZE_PATCH && count <= INT32_MAX) {
      p->size = int32_t(count);
      p->end = s->pos();
    } else if (!size_unknown(p->size) && p->size != count)
      return fail(c, FL_BAD_BLOCK_END);
    return held(FL_END);
  }
  if (nid == ID_PATH) return fail(c, FL_NOT_IMPLEMENTED);
  if ((s->flags() & FL_F_READ) && (c->flags & FL_K_PLAIN) && is_scanned(nid)) {
    if (int r = scan_size(s, room == NO_BOUND ? NO_BOUND : room - 8)) return fail(c, r);
  }
  return held(0);
}

int fl_enter_group(fl_stream *s, uint32_t *id, uint32_t *type) {
  if (!s) return fl_set_error(FL_BAD_CALL);
  uint32_t nid = 0;
  int32_t nsize = 0;
  int status = fl_next(s, &nid, &nsize);
  fl_context *c = s->cur;
  if (status == FL_INCOMPLETE && c->level == 0) {
    fl_set_error(0);
    return FL_END;
  }
  if (status == 0) return fl_set_error(FL_CHUNK_READ);
  if (status != FL_GROUP_READ) return status;
  if (c->level + 1 > MAX_DEPTH) return fl_set_error(FL_CORRUPT);
  c->end = size_unknown(c->size) ? level_bound(s, c) : s->pos() - c->consumed + int64_t(c->size);
  if (int r = open_level(s)) return r;
  if (id) *id = c->id;
  if (type) *type = c->type;
  return 0;
}

int fl_leave_group(fl_stream *s) {
  if (!s) return fl_set_error(FL_BAD_CALL);
  if (s->cur->level == 0) return fl_set_error(FL_NO_GROUP);
  // Members of a group of unknown size are read up to its terminator; nested groups of unknown size are
  // entered on the way, with the depth cap of fl_enter_group, so that no recursion follows the file's
  // nesting.
  const int base = s->cur->level;
  while (s->cur->level >= base) {
    fl_context *p = s->cur->parent;
    if (!size_unknown(p->size)) {
      if (int r = finish_level(s)) return r;
      continue;
    }
    int status = fl_next(s, nullptr, nullptr);
    if (status == 0) {
      if (int r = fl_skip(s)) return r;
    } else if (status == FL_GROUP_READ) {
      int r = size_unknown(s->cur->size) ? fl_enter_group(s, nullptr, nullptr) : skip_group(s);
      if (r) return r;
    } else if (status == FL_END) {
      if (int r = finish_level(s)) return r;
    } else {
      return status;
    }
  }
  return 0;
}

int fl_skip(fl_stream *s) {
  if (!s) return fl_set_error(FL_BAD_CALL);
  fl_context *c = s->cur;
  if (!c->id) return 0;
  if (!(c->flags & FL_K_HEADER_READ)) return fl_set_error(FL_NESTED_WRITE);
  // A group passed over whole is left like an entered one; the terminator and PATH stay for their callers.
  if (c->flags & FL_K_GROUP) return skip_group(s);
  if (c->flags & FL_K_RESERVED) return 0;
  bool marked = c->size == FL_SIZE_SEQUENTIAL;
  int64_t size = c->size;
  if (marked)
    size = c->consumed;
  else if (size < 0)
    return fl_set_error(sequential(s) ? FL_BAD_SIZE : FL_IN_USE);
  int64_t start = s->pos() - c->consumed;
  int64_t data = pad_to(size, c->mask);
  if (marked) data = pad_to(data, 3);  // the end marker follows on a 4-byte boundary
  if (int r = seek_to(s, start + data)) return r;
  if (marked) {
    if (int r = find_end_marker(s)) return r;
  }
  clear_chunk(c);
  return 0;
}

int64_t fl_read_data(fl_stream *s, void *buf, int64_t n) {
  if (!s) return 0;
  fl_context *c = s->cur;
  if (n < 0) return fl_set_error(FL_BAD_SIZE), 0;
  if (!c->id) return fl_set_error(FL_NO_CHUNK), 0;
  int64_t want = n;
  bool past = false;
  if (!size_unknown(c->size)) {
    int64_t rest = std::max<int64_t>(0, c->size - c->consumed);
    if (n > rest) want = rest, past = true;
  }
  int64_t consumed = c->consumed;
  int64_t got = want > 0 ? fl_read(s, buf, want) : 0;
  c->consumed = consumed + got;
  if (got < want)
    fl_set_error(got == 0 ? FL_INCOMPLETE : sequential(s) ? FL_BROKEN_PIPE : FL_PARTIAL_IO);
  else if (past)
    fl_set_error(FL_PAST_BLOCK);
  return got;
}

int64_t fl_unread_data(fl_stream *s, const void *buf, int64_t n) {
  if (!s) return 0;
  fl_context *c = s->cur;
  if (n < 0) return fl_set_error(FL_BAD_SIZE), 0;
  if (!c->id) return fl_set_error(FL_NO_CHUNK), 0;
  if (n > c->consumed) return fl_set_error(FL_PAST_BLOCK), 0;
  int64_t consumed = c->consumed;
  if (n && fl_unread(s, buf, n) != n) return 0;
  c->consumed = consumed - n;
  return n;
}

void *fl_get_chunk(fl_stream *s, uint32_t *id, int32_t *size) {
  if (!s) return nullptr;
  if (s->cur->level == 0) return fl_set_error(FL_NO_GROUP), nullptr;
  int status = fl_next(s, id, size);
  if (status == FL_END || status == FL_GROUP_READ) fl_set_error(status);
  if (status != 0) return nullptr;
  fl_context *c = s->cur;
  if (size_unknown(c->size)) return fl_set_error(FL_BAD_SIZE), nullptr;
  int64_t n = c->size - c->consumed;
  uint8_t *data;
  if (s->flags() & FL_F_MEMORY) {
    data = static_cast<uint8_t *>(fl_view(s, n));
    if (!data) return nullptr;
    c->consumed += n;
  } else {
    // The buffer grows with the bytes that really arrive, so a hostile size costs no more than the input.
    fl_free_list(&s->chunk_blocks);
    int64_t cap = std::min(n, first_piece);
    data = static_cast<uint8_t *>(fl_alloc(size_t(cap) + 8, &s->chunk_blocks));
    if (!data) return nullptr;
    for (int64_t have = 0; have < n;) {
      if (have == cap) {
        cap = std::min(n, cap * 2);
        data = static_cast<uint8_t *>(fl_grow(data, size_t(cap) + 8, &s->chunk_blocks));
        if (!data) return nullptr;
      }
      int64_t got = fl_read_data(s, data + have, cap - have);
      if (got < cap - have) return nullptr;
      have += got;
    }
  }
  if (fl_skip(s)) return nullptr;
  return data;
}
