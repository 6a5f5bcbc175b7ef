// The viewer's callback-driven reader of the chunk container: contexts, chunk headers, skipping and groups.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader_input.h"

constexpr uint32_t fourcc(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint8_t(s[3]);
}

// Context flags.
enum reader_flag : uint32_t {
  RF_READABLE = 1u << 0,
  RF_SEQUENTIAL = 1u << 4,  // pipe or character device: no seeking
  RF_CONTAINER = 1u << 8,
  RF_MAY_HOLD_PROP = 1u << 9,
  RF_FORM = 1u << 10,
  RF_CAT = 1u << 11,
  RF_LIST = 1u << 12,
  RF_PROP = 1u << 13,
  RF_FAMILIES = RF_MAY_HOLD_PROP | RF_FORM | RF_CAT | RF_LIST | RF_PROP,
};

// Size markers of chunks written before their size was known.
constexpr uint32_t SIZE_UNKNOWN_FIRST = 0x80000000u;
constexpr uint32_t SIZE_NOT_YET_WRITTEN = 0x80000001u;
constexpr uint32_t SIZE_STREAM = 0x80000002u;  // kept on sequential output; plain chunks end with EOVC
constexpr uint32_t SIZE_UNKNOWN_LAST = 0x80000003u;
inline bool size_is_unknown(uint32_t size) { return size >= SIZE_UNKNOWN_FIRST && size <= SIZE_UNKNOWN_LAST; }

// Deepest group nesting the reader follows, whatever the nesting limit of the command line says.
constexpr int MAX_GROUP_DEPTH = 1024;

struct reader_context;
// A group handler is called with the context in which the group's header (and type) was read.
using group_handler = int (*)(reader_context &ctx);

struct reader_handlers {
  group_handler form = nullptr;  // FORM family
  group_handler cat = nullptr;   // CAT family
  group_handler list = nullptr;  // LIST family
  group_handler prop = nullptr;  // PROP family
};

struct reader_context {
  reader_context *parent = nullptr;
  reader_input *input = nullptr;
  uint32_t flags = 0;
  int32_t id = 0;     // current chunk id (top bit clear), or a negative reader code
  uint32_t size = 0;  // current chunk size as in the file
  uint32_t type = 0;  // type of the current group
  int64_t chunk_pos = 0;   // bytes of the current chunk consumed
  int64_t stream_pos = 0;  // bytes read from the stream so far
  int64_t end = INT64_MAX;  // stream position where this level's data ends
  uint32_t align = 1;       // alignment mask
  int depth = 0;
  int wait = 0;
  uint32_t group_flags = 0;  // family of the group this level reads (its header's flags)
  reader_handlers handlers;
  void *client = nullptr;  // passed through to the handlers
};

// Reads exactly n bytes from the stream (waiting for growing files when ctx.wait is set).
int reader_read(reader_context &ctx, void *buf, size_t n);
// Reads n bytes of the current chunk: -8 when fewer remain.
int reader_read_bounded(reader_context &ctx, void *buf, size_t n);
// Bytes of the current chunk not read yet; INT64_MAX for a chunk of unknown size.
int64_t reader_chunk_remaining(const reader_context &ctx);
// Moves to the next chunk of this level: a plain chunk's id (positive), a group's id (its type read), or a
// negative code (-1 at the end of the level).
int reader_next_chunk(reader_context &ctx);
// Makes `child` the level of the current group of `parent`.
int reader_enter_group(reader_context &parent, reader_context &child);
void reader_leave_group(reader_context &parent, const reader_context &child);
// Takes the next chunk and calls the handler of its family for a group.
int reader_dispatch(reader_context &ctx);
// Enter the current group, dispatch until a non-zero result, leave: used for CAT and LIST contents.
int reader_parse_group_contents(reader_context &ctx);
// Whether the current id is a group of the family.
bool reader_is_group(const reader_context &ctx);
// Parses one top-level chunk of the input.
int reader_parse(reader_input &input, const reader_handlers &handlers, int wait, void *client = nullptr);
