// The chunk container: groups and chunks of 2-, 4- and 8-byte alignment written to and read from a stream.
#pragma once

#include <cstdint>

#include "flib/stream.h"

// A four-character identifier as a big-endian number: FL_ID("FOR4").
constexpr uint32_t FL_ID(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// Size fields that mean "not known when the header was written".
constexpr int32_t FL_SIZE_PATCH = int32_t(0x80000001u);      // replaced by the true size on seekable streams
constexpr int32_t FL_SIZE_SEQUENTIAL = int32_t(0x80000002u); // kept; the end is marked instead
constexpr int32_t FL_SIZE_EOVC = int32_t(0x80000000u);

// Writing.
int fl_begin_group(fl_stream *s, uint32_t id, uint32_t type);
int fl_end_group(fl_stream *s);
int fl_put_chunk(fl_stream *s, uint32_t id, int32_t size, const void *data);
int fl_begin_chunk(fl_stream *s, uint32_t id, int32_t size);
int fl_end_chunk(fl_stream *s);
void *fl_new_chunk(fl_stream *s, uint32_t id, int32_t size);
int fl_send_chunk(fl_stream *s, int32_t n);
int64_t fl_write_data(fl_stream *s, const void *buf, int64_t n);

// Reading. Groups nested deeper than this are refused as a corrupt file (error 6).
constexpr int FL_MAX_DEPTH = 1024;
int fl_next(fl_stream *s, uint32_t *id, int32_t *size);
int fl_enter_group(fl_stream *s, uint32_t *id, uint32_t *type);
int fl_leave_group(fl_stream *s);
int fl_skip(fl_stream *s);
void *fl_get_chunk(fl_stream *s, uint32_t *id, int32_t *size);
int64_t fl_read_data(fl_stream *s, void *buf, int64_t n);
int64_t fl_unread_data(fl_stream *s, const void *buf, int64_t n);
int fl_parse(fl_stream *s);
void fl_set_handlers(fl_stream *s, fl_handler form, fl_handler list, fl_handler chunk);
void fl_set_form_handler(fl_stream *s, fl_handler h);
void fl_set_list_handler(fl_stream *s, fl_handler h);
void fl_set_chunk_handler(fl_stream *s, fl_handler h);

// Used by the stream layer when a stream is closed or re-pointed.
int fl_finish_levels(fl_stream *s);  // finish every open chunk, innermost first (write streams)
void fl_drop_levels(fl_stream *s);   // return every level's context to the pool, back to the root
