// Texts of the file analysis: chunk lines, the image header summary and tile bounds.
#pragma once

#include <cstdint>
#include <string>

#include "reader.h"
#include "viewer_state.h"

// One '.' per level, the id, the size (or its unknown-size text), and for groups the type and a line end.
std::string chunk_line(const reader_context &ctx);
// "%ldx%ld%s%s, %s %sMask%s%s%s%s" filled from the header.
std::string header_summary(const image_header &h);
// "x1: %4d  y1: %4d  x2: %4d  y2: %4d" from the first 8 bytes of a tile chunk.
std::string tile_bounds_text(const uint8_t *bounds);
// Prints a plain chunk's line with its description ("    %s\n"), or a line end when there is none.
void print_chunk(const reader_context &ctx, const char *description);
