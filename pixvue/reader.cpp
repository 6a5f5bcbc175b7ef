// The viewer's callback-driven reader of the chunk container: contexts, chunk headers, skipping and groups.
#include "reader.h"

#include <unistd.h>

#include <algorithm>

#include "flib/bytes.h"
#include "reader_codes.h"

namespace {

// Walks nested chunks, calling the client's handlers for groups. reader_parse sets up the root
// context; reader_dispatch reads one header through reader_next_chunk, which first skips what is
// left of the chunk before it. To go down a level, code calls reader_enter_group, dispatches on
// the child and ends with reader_leave_group, so that the parent's position catches up. stream_pos
// counts bytes of the whole input, chunk_pos those used of the current chunk.
constexpr uint32_t ID_EOVC = fourcc("EOVC");
constexpr uint32_t ID_GEND = fourcc("GEND");
constexpr int MAX_EMPTY_WAITS = 1000;  // about one second of 1 ms naps
constexpr int64_t PIECE = 512;

struct container_id {
  uint32_t id;
  uint32_t align;  // 0: the chunk keeps its group's alignment
  uint32_t flags;
};

constexpr uint32_t FORM_FAMILY = RF_CONTAINER | RF_FORM;
constexpr uint32_t CAT_FAMILY = RF_CONTAINER | RF_CAT;
constexpr uint32_t LIST_FAMILY = RF_CONTAINER | RF_LIST | RF_MAY_HOLD_PROP;
constexpr uint32_t PROP_FAMILY = RF_CONTAINER | RF_PROP;

// The alignment is a mask, the unit minus one: 3 pads to 4 bytes. PATH and INCL carry no family,
// which is how reader_next_chunk knows to refuse them.
constexpr container_id CONTAINER_IDS[] = {
    {fourcc("FOR4"), 3, FORM_FAMILY}, {fourcc("FORM"), 1, FORM_FAMILY}, {fourcc("FOR8"), 7, FORM_FAMILY},
    {fourcc("CAT4"), 3, CAT_FAMILY},  {fourcc("CAT "), 1, CAT_FAMILY},  {fourcc("CAT8"), 7, CAT_FAMILY},
    {fourcc("LIS4"), 3, LIST_FAMILY}, {fourcc("LIST"), 1, LIST_FAMILY}, {fourcc("LIS8"), 7, LIST_FAMILY},
    {fourcc("PRO4"), 3, PROP_FAMILY}, {fourcc("PROP"), 1, PROP_FAMILY}, {fourcc("PRO8"), 7, PROP_FAMILY},
    {fourcc("PATH"), 0, RF_CONTAINER}, {fourcc("INCL"), 0, RF_CONTAINER},
};

// Putting the code in ctx.id leaves the context without a current chunk, so skip_rest has nothing
// to skip.
int fail(reader_context &ctx, int code) {
  ctx.id = code;
  ctx.size = 0;
  return code;
}

// mask must be a power of two minus one: padded(10, 3) is 13 & ~3 = 12, and padded(12, 3) stays
// 12.
int64_t padded(int64_t n, uint32_t mask) { return (n + mask) & ~int64_t(mask); }

// Reads and drops n bytes of the current chunk: pieces on a pipe, a seek for long runs of a file.
int drop(reader_context &ctx, int64_t n) {
  if (!(ctx.flags & RF_SEQUENTIAL) && n > PIECE) {
    if (!ctx.input->seek_forward(n)) return RC_IO;
    // A seek bypasses reader_read, so both positions move here; the loop below adds only to
    // chunk_pos because reader_read counts stream_pos itself.
    ctx.stream_pos += n;
    ctx.chunk_pos += n;
    return 0;
  }
  uint8_t buf[PIECE];
  while (n > 0) {
    int64_t k = std::min(n, PIECE);
    if (int r = reader_read(ctx, buf, size_t(k))) return r;
    ctx.chunk_pos += k;
    n -= k;
  }
  return 0;
}

// After a chunk of stream-unknown size: padding, then 4-byte words up to "EOVC" 80 00 00 00.
int skip_to_end_marker(reader_context &ctx) {
  if (!ctx.parent) return RC_NO_PARENT;
  int64_t consumed = ctx.chunk_pos;
  if (int r = drop(ctx, padded(consumed, ctx.align) - consumed)) return r;
  uint8_t word[4];
  for (;;) {
    if (reader_read(ctx, word, 4) != 0) return RC_NO_END_MARKER;
    if (fl_get_be32(word) != ID_EOVC) continue;
    if (reader_read(ctx, word, 4) != 0) return RC_NO_END_MARKER;
    return fl_get_be32(word) == SIZE_UNKNOWN_FIRST ? 0 : RC_BAD_END_MARKER;
  }
}

int skip_rest(reader_context &ctx) {
  if (ctx.id <= 0) return 0;
  if (!size_is_unknown(ctx.size)) {
    // With size 10, align 3 and 4 bytes used, 12 - 4 = 8 bytes are dropped.
    int64_t rest = padded(ctx.size, ctx.align) - ctx.chunk_pos;
    return rest > 0 ? drop(ctx, rest) : 0;
  }
  if (ctx.size == SIZE_STREAM) return skip_to_end_marker(ctx);
  return ctx.flags & RF_SEQUENTIAL ? RC_FIFO : RC_IN_USE;
}

// A GEND member ends the group of this level; its parent's size is checked or learnt here.
int group_end(reader_context &ctx) {
  if (ctx.size != 0 && ctx.size != SIZE_UNKNOWN_FIRST) return fail(ctx, RC_BAD_BLOCK_END);
  if (!ctx.parent) return fail(ctx, RC_NO_PARENT);
  reader_context &p = *ctx.parent;
  // The parent's stream_pos still stands just after its type, and the 4 adds that type back.
  // Members of 20 bytes and the 8-byte GEND header give 28 + 4 = 32.
  int64_t length = ctx.stream_pos - p.stream_pos + 4;
  if (size_is_unknown(p.size)) {
    // From here on the parent counts as a chunk of known size, so skip_rest can pass it.
    p.size = uint32_t(length);
  } else if (int64_t(p.size) != length) {
    return fail(ctx, RC_BAD_BLOCK_END);
  }
  ctx.id = RC_END;
  ctx.size = 0;
  return RC_END;
}

const container_id *find_container_id(uint32_t id) {
  for (const container_id &c : CONTAINER_IDS)
    if (c.id == id) return &c;
  return nullptr;
}

// Reads a group through to its end, only descending into its members: for skipped groups whose end is
// marked in the stream rather than known from their size.
int descend_only(reader_context &ctx) {
  reader_context child;
  if (int r = reader_enter_group(ctx, child)) return r;
  // Nested groups come back to this function, so the client's handlers are not called inside a
  // skipped group.
  child.handlers = {descend_only, descend_only, descend_only, descend_only};
  int r;
  // A data chunk returns its positive id and is dropped by the next header read; only a negative
  // result, RC_END or a failure, ends the loop.
  do r = reader_dispatch(child);
  while (r >= 0);
  reader_leave_group(ctx, child);
  return r == RC_END ? 0 : r;
}

}  // namespace

// Fills all n bytes or returns a code. Bytes that came before a failure stay counted in
// stream_pos; chunk_pos is left to the caller.
int reader_read(reader_context &ctx, void *buf, size_t n) {
  auto *out = static_cast<uint8_t *>(buf);
  size_t got = 0;
  int waits = 0;
  while (got < n) {
    size_t k = ctx.input->read_some(out + got, n - got);
    if (k > 0) {
      got += k;
      ctx.stream_pos += int64_t(k);
      // Only empty reads in a row count, so a growing file is followed for as long as data keeps
      // coming.
      waits = 0;
      continue;
    }
    if (ctx.flags & RF_SEQUENTIAL) return RC_BROKEN_PIPE;
    if (ctx.wait && waits < MAX_EMPTY_WAITS) {
      usleep(1000);
      waits++;
      continue;
    }
    return got == 0 ? RC_INCOMPLETE : RC_PARTIAL;
  }
  return 0;
}

int64_t reader_chunk_remaining(const reader_context &ctx) {
  if (size_is_unknown(ctx.size)) return INT64_MAX;
  return int64_t(ctx.size) - ctx.chunk_pos;
}

int reader_read_bounded(reader_context &ctx, void *buf, size_t n) {
  // Checked before reading, so a refused request uses up no input.
  if (int64_t(n) > reader_chunk_remaining(ctx)) return RC_BLOCK_TOO_SHORT;
  if (int r = reader_read(ctx, buf, n)) return r;
  ctx.chunk_pos += int64_t(n);
  return 0;
}

bool reader_is_group(const reader_context &ctx) {
  // fail leaves the flags as they were, so the id has to be tested too.
  return ctx.id > 0 && (ctx.flags & (RF_FORM | RF_CAT | RF_LIST | RF_PROP));
}

int reader_next_chunk(reader_context &ctx) {
  if (int r = skip_rest(ctx)) return fail(ctx, r);
  uint8_t head[8];
  uint32_t id, size;
  int64_t room;
  do {
    // INT64_MAX marks a level with no known end. The room is worked out on each pass because a
    // skipped EOVC header uses 8 bytes.
    room = ctx.end == INT64_MAX ? INT64_MAX : ctx.end - ctx.stream_pos;
    if (room == 0) return fail(ctx, RC_END);
    if (room < 8) return fail(ctx, RC_BLOCK_TOO_SHORT);
    if (int r = reader_read(ctx, head, 8)) return fail(ctx, r);
    id = fl_get_be32(head);
    size = fl_get_be32(head + 4);
  } while (id == ID_EOVC);
  ctx.chunk_pos = 0;
  ctx.size = size;
  if (id == ID_GEND) return group_end(ctx);
  // The id is returned as an int32_t, where a set top bit would make it negative like an error
  // code.
  if (id & 0x80000000u) return fail(ctx, RC_BAD_IFF);
  if ((size & 0x80000000u) && !size_is_unknown(size)) return fail(ctx, RC_BAD_SIZE);
  if (!size_is_unknown(size) && room != INT64_MAX && int64_t(size) > room) return fail(ctx, RC_PAST_BOUNDARY);

  const container_id *known = find_container_id(id);
  // Only the bits describing the previous chunk are cleared; RF_SEQUENTIAL must survive.
  ctx.flags &= ~(RF_CONTAINER | RF_FAMILIES);
  if (known) {
    ctx.flags |= known->flags;
    if (known->align) ctx.align = known->align;
  }
  ctx.id = int32_t(id);
  bool group = known && (known->flags & RF_FAMILIES);
  if (known && !group) return fail(ctx, RC_NOT_IMPLEMENTED);  // PATH, INCL
  // The top level takes a FORM, CAT or LIST of any alignment; a data chunk or a PROP is refused.
  if (ctx.depth == 0 && !(group && !(known->flags & RF_PROP))) return fail(ctx, RC_BAD_ROOT);
  if (!group) return int32_t(id);
  if ((known->flags & RF_PROP) && !(ctx.group_flags & RF_LIST)) return fail(ctx, RC_UNEXPECTED);
  // A group whose size field is 0 was written before its size was known; it ends at its GEND.
  if (size == 0) ctx.size = SIZE_NOT_YET_WRITTEN;
  uint8_t type[4];
  // The type counts towards the size, so a size of 1 to 3 is too short. The header has already
  // been read, so a missing type means a cut chunk, not an absent one.
  if (int r = reader_read_bounded(ctx, type, 4)) return fail(ctx, r == RC_INCOMPLETE ? RC_PARTIAL : r);
  ctx.type = fl_get_be32(type);
  return int32_t(id);
}

int reader_enter_group(reader_context &parent, reader_context &child) {
  // The copy hands down input, handlers, client, alignment and position. Clearing id keeps the
  // child's first reader_next_chunk from skipping the parent's own data.
  child = parent;
  child.parent = &parent;
  child.depth = parent.depth + 1;
  child.group_flags = parent.flags;
  child.id = 0;
  child.size = 0;
  child.type = 0;
  child.chunk_pos = 0;
  if (child.depth > MAX_GROUP_DEPTH) return RC_BAD_IFF;
  if (!size_is_unknown(parent.size)) {
    // A group at position 0 with size 100 has stream_pos 12 and chunk_pos 4 after its type, so it
    // ends at 12 + 100 - 4 = 108. With an unknown size the child keeps the parent's end.
    child.end = parent.stream_pos + int64_t(parent.size) - parent.chunk_pos;
    if ((parent.end != INT64_MAX && child.end > parent.end) || (child.end & 1)) return RC_PAST_BOUNDARY;
  }
  return 0;
}

void reader_leave_group(reader_context &parent, const reader_context &child) {
  // Must come before the next line, which overwrites the old position this difference needs.
  parent.chunk_pos += child.stream_pos - parent.stream_pos;
  parent.stream_pos = child.stream_pos;
}

int reader_dispatch(reader_context &ctx) {
  int r = reader_next_chunk(ctx);
  if (r <= 0 || !reader_is_group(ctx)) return r;
  group_handler h = ctx.flags & RF_FORM  ? ctx.handlers.form
                    : ctx.flags & RF_CAT ? ctx.handlers.cat
                    : ctx.flags & RF_LIST ? ctx.handlers.list
                                          : ctx.handlers.prop;
  r = h ? h(ctx) : RC_IGNORED;
  // An ignored group of known size needs no work here, since the next header read skips it.
  if (r == RC_IGNORED) r = ctx.size == SIZE_STREAM ? descend_only(ctx) : 0;
  return r;
}

int reader_parse_group_contents(reader_context &ctx) {
  reader_context child;
  int r = reader_enter_group(ctx, child);
  if (r == 0) {
    // Only 0 goes on: a data chunk directly in this group stops the loop with its id and becomes
    // RC_BAD_IFF below.
    do r = reader_dispatch(child);
    while (r == 0);
    reader_leave_group(ctx, child);
  }
  if (r > 0) return RC_BAD_IFF;
  return r == RC_END ? 0 : r;
}

int reader_parse(reader_input &input, const reader_handlers &handlers, int wait, void *client) {
  reader_context root;
  switch (input.kind()) {
    case reader_input::REGULAR: root.flags = RF_READABLE; break;
    case reader_input::SEQUENTIAL: root.flags = RF_READABLE | RF_SEQUENTIAL; break;
    case reader_input::OTHER: return RC_NOT_A_FILE;
    case reader_input::STATUS_FAILED: return RC_IO;
  }
  root.input = &input;
  root.handlers = handlers;
  root.wait = wait;
  root.client = client;
  int r = reader_dispatch(root);
  // Only groups pass at the top level, so a positive result here was returned by a handler.
  if (r > 0) return RC_NOT_IFF;
  if (r == 0 && root.stream_pos == 0) return RC_BAD_IFF;
  return r;
}
