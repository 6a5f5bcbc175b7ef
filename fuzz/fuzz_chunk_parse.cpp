// Fuzzes fl_parse over a memory stream or a pipe, with handlers that read, give back and fetch data.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "flib/chunk.h"
#include "flib/error.h"
#include "flib/stream.h"

namespace {

// Handlers vary what they do by the identifier, so that every reading call meets every kind of chunk.
int on_group(fl_stream *s, uint32_t id, int32_t type) {
  switch (type & 3) {
    case 0:
      return 0;
    case 1:
      fl_next(s, nullptr, nullptr);
      return 0;
    case 2:
      return (type & 0x100) ? fl_leave_group(s) : 0;
    default:
      return (type & 0x10000) ? FL_BREAK : 0;
  }
}

int on_chunk(fl_stream *s, uint32_t id, int32_t size) {
  uint8_t buf[64];
  switch (id & 7) {
    case 1:
      fl_read_data(s, buf, size < 64 ? size : 64);
      break;
    case 2:
      if (int64_t n = fl_read_data(s, buf, 7)) fl_unread_data(s, buf, n);
      break;
    case 3:
      fl_skip(s);
      break;
    case 4:
      fl_get_chunk(s, nullptr, nullptr);
      break;
    case 5:
      fl_next(s, nullptr, nullptr);
      break;
    default:
      break;
  }
  return 0;
}

// The first byte picks the stream kind; a pipe exercises the sequential paths (push-back, forward skips).
fl_stream *open_input(const uint8_t *data, size_t size, int *fd) {
  *fd = -1;
  if (data[0] & 1) return fl_open(fl_mem_name(data + 1, int64_t(size - 1)).c_str(), "r");
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return nullptr;
  fcntl(p[1], F_SETPIPE_SZ, 1 << 20);
  const uint8_t *b = data + 1;
  for (size_t left = size - 1; left > 0;) {
    ssize_t w = write(p[1], b, left);
    if (w <= 0) break;
    b += w;
    left -= size_t(w);
  }
  close(p[1]);
  *fd = p[0];
  return fl_open(("fd:" + std::to_string(p[0])).c_str(), "r");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 60000) return 0;
  // Compressed input would be handed to zcat by the stream layer: not the chunk parser's business.
  if (size >= 3 && data[1] == 0x1F && data[2] == 0x9D) return 0;
  int fd;
  // A failed open has closed the descriptor already.
  if (fl_stream *s = open_input(data, size, &fd)) {
    fl_set_handlers(s, on_group, on_group, on_chunk);
    fl_parse(s);
    fl_close(s);
  }
  fl_set_error(0);
  return 0;
}
