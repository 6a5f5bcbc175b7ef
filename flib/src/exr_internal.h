// Shared by the OpenEXR reader's files: the headers as the core library parsed them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "flib/exr.h"

namespace fl_exr {

struct box {
  int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive corners
  int64_t width() const { return int64_t(x1) - x0 + 1; }
  int64_t height() const { return int64_t(y1) - y0 + 1; }
};

struct channel_header {
  std::string name;
  int type = 1;  // 0 unsigned int, 1 half, 2 float
  int x_sampling = 1, y_sampling = 1;
};

struct part_header {
  bool deep = false, tiled = false;
  box data, display;
  int compression = 0;
  std::vector<channel_header> channels;
  int tile_width = 0, tile_height = 0, levels = 0;
  int chunk_lines = 1;
  int chunks = 0;
  uint64_t unpacked_chunk = 0;
  std::vector<std::string> views;  // the multiView attribute: the first is the default view
  fl_colour_note colour;           // a colour space's name and the chromaticities, where the header says
};

struct headers {
  size_t header_bytes = 0;
  int parts = 0;
  std::vector<part_header> part;
};

// Walks every attribute of every header against the bytes present (bad_file, "truncated" when they end
// first); returns where the headers end.
size_t walk_headers(std::span<const uint8_t> in);
// The walk, then the core library's parse with the limits; with check_chunks also every chunk of the first
// part's full-size level.
headers parse_headers(std::span<const uint8_t> in, const std::string &name, const limits &lim, bool check_chunks);

}  // namespace fl_exr
