// Texts of the file analysis: chunk lines, the image header summary and tile bounds.
#include "analysis.h"

#include <cstdio>

#include "flib/bytes.h"

namespace {

// Turns chunk contexts and image headers into the text of an analysis listing. chunk_line builds
// the common start of a line, and print_chunk adds a description and writes it to standard output.
// header_summary and tile_bounds_text only build strings, which a caller can hand on as that
// description. Nothing here reads from the stream or keeps state, so the header fields and tile
// bytes must already be in memory.
std::string four_chars(uint32_t v) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; i++) s[i] = char((v >> (24 - 8 * i)) & 0x7F);
  return s;
}

// The value comes from the file, so 4 and up must be caught before NAMES is indexed.
const char *compression_text(uint32_t c) {
  static const char *const NAMES[] = {"", " RLE", " QRL", " QR4"};
  return c < 4 ? NAMES[c] : " Badly encoded";
}

}  // namespace

std::string chunk_line(const reader_context &ctx) {
  std::string line(size_t(ctx.depth), '.');
  line += four_chars(uint32_t(ctx.id));
  char buf[64];
  if (!size_is_unknown(ctx.size))
    std::snprintf(buf, sizeof buf, " %8ld ", long(ctx.size));
  else
    std::snprintf(buf, sizeof buf, " %s ", ctx.size == SIZE_NOT_YET_WRITTEN ? "Not yet written" : "Unknown");
  line += buf;
  // A group's line ends here, while a plain chunk's stays open for print_chunk to finish.
  if (reader_is_group(ctx)) line += four_chars(ctx.type) + "\n";
  return line;
}

std::string header_summary(const image_header &h) {
  bool no_colour = h.flags & HDR_NO_COLOUR;
  const char *colour = no_colour ? "" : (h.flags & HDR_COLOUR) ? " Color" : " B&W";
  const char *depth = (h.flags & HDR_COLOUR_MAP) ? "Color map"
                      : (h.flags & HDR_12BIT)    ? "12 bits"
                      : h.bytes_minus_one        ? "16 bits"
                                                 : "8 bits";
  const char *mask = no_colour ? "" : (h.flags & HDR_ALPHA) ? "with " : "without ";
  char tiles[32] = "";
  // With a count of 1 the '\0' ends the string early, giving ", 1 tile"; 3 gives ", 3 tiles".
  if (h.tile_count) std::snprintf(tiles, sizeof tiles, ", %ld tile%c", long(h.tile_count), h.tile_count == 1 ? '\0' : 's');
  char buf[256];
  std::snprintf(buf, sizeof buf, "%ldx%ld%s%s, %s %sMask%s%s%s%s", long(h.width), long(h.height), colour,
                compression_text(h.compression), depth, mask, (h.flags & HDR_ZBUF) ? ", ZBuf" : "",
                (h.flags & HDR_ABUF) ? ", ABuf" : "", (h.flags & HDR_MAP) ? ", Map" : "", tiles);
  return buf;
}

std::string tile_bounds_text(const uint8_t *b) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "x1: %4d  y1: %4d  x2: %4d  y2: %4d", fl_get_be16(b), fl_get_be16(b + 2),
                fl_get_be16(b + 4), fl_get_be16(b + 6));
  return buf;
}

void print_chunk(const reader_context &ctx, const char *description) {
  std::string line = chunk_line(ctx);
  if (description)
    std::printf("%s    %s\n", line.c_str(), description);
  else
    std::printf("%s\n", line.c_str());
}
