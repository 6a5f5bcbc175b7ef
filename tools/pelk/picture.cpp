// Allocation of neutral pictures within the reader limits, and message formatting.
#include "picture.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace pelk {

void allocate(picture &p, uint32_t width, uint32_t height, bool colour, bool alpha, int bytes,
              const limits &lim) {
  if (width == 0 || height == 0) throw bad_input(format_text("empty image (%ux%u)", width, height));
  if (width > lim.max_side || height > lim.max_side)
    throw bad_input(
        format_text("image size %ux%u too large (at most %u per side)", width, height, lim.max_side));
  p.width = width;
  p.height = height;
  p.colour = colour;
  p.alpha = alpha;
  p.bytes = bytes;
  uint64_t total = uint64_t(p.row_bytes()) * height;
  if (total > lim.max_bytes)
    throw bad_input(format_text("image size %ux%u needs %llu bytes, more than the limit of %llu", width,
                                height, (unsigned long long)total, (unsigned long long)lim.max_bytes));
  // Not zeroed: pages a hostile header asks for are only touched as rows really arrive.
  p.data.reset(new (std::nothrow) uint8_t[total]);
  if (!p.data) throw bad_input(format_text("out of memory for a %ux%u image", width, height));
}

void drop_alpha_if_clear(picture &p) {
  if (!p.alpha) return;
  const size_t ch = size_t(p.channels()), n = size_t(p.width) * p.height, bytes = size_t(p.bytes);
  uint8_t *d = p.data.get();
  for (size_t i = 0; i < n; i++)
    for (size_t b = 0; b < bytes; b++)
      if (d[(i * ch + ch - 1) * bytes + b]) return;
  // Pixel by pixel towards the front: a pixel never moves past bytes not yet read.
  const size_t keep = (ch - 1) * bytes;
  for (size_t i = 0; i < n; i++) std::memmove(d + i * keep, d + i * ch * bytes, keep);
  p.alpha = false;
}

void require_input(uint64_t needed, size_t available, const char *format, uint32_t width, uint32_t height) {
  if (needed > available)
    throw bad_input(format_text("%s: file truncated (a %ux%u image needs at least %llu bytes, the file has %zu)",
                                format, width, height, (unsigned long long)needed, available));
}

std::string format_text(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

}  // namespace pelk
