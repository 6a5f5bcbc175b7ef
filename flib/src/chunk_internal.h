// Pieces shared by the chunk layer's files: identifiers, classification, levels and the context pool.
#pragma once

#include <cstdint>
#include <limits>

#include "flib/chunk.h"

namespace fl_chunk {

constexpr uint32_t ID_GEND = FL_ID("GEND");
constexpr uint32_t ID_PATH = FL_ID("PATH");
constexpr uint32_t ID_EOVC = FL_ID("EOVC");

// The end of a group whose size is not known: beyond any real position.
constexpr int64_t NO_BOUND = std::numeric_limits<int64_t>::max();

inline bool size_unknown(int32_t size) {
  return size < 0;
}
inline bool size_marker(int32_t size) {
  return uint32_t(size) >= 0x80000000u && uint32_t(size) <= 0x80000003u;
}
inline int64_t pad_to(int64_t n, uint32_t mask) {
  return (n + mask) & ~int64_t(mask);
}
inline bool sequential(fl_stream *s) {
  return s->flags() & FL_F_SEQUENTIAL;
}

// Records a header at the current level and sets its kind bits, alignment and (for groups of size 0) the
// unknown-size marker. Returns 0 or the error code (not yet set as the current error).
int classify(fl_stream *s, uint32_t id, int32_t size);

// Clears the current chunk of a level.
void clear_chunk(fl_context *c);

// Bytes left in the group enclosing the current level (NO_BOUND at the root or in a group of unknown extent).
int64_t group_room(fl_stream *s);
// The end of the enclosing group's data as seen by the level below it (for a group about to be entered).
int64_t level_bound(fl_stream *s, const fl_context *c);

// Opens a level below the current one, for the group that is its current chunk.
int open_level(fl_stream *s);
// Closes the current level: its bytes count in the parent's chunk, and its context returns to the pool.
void close_level(fl_stream *s);

// Levels are capped so that a file nested thousands of levels deep is refused rather than followed.
constexpr int MAX_DEPTH = FL_MAX_DEPTH;

// Seeks to an absolute position; 0 or the stream's error code.
int seek_to(fl_stream *s, int64_t target);

}  // namespace fl_chunk
