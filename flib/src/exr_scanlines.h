// Half pictures in uncompressed or ZIP scanline chunks decoded without the OpenEXR library's line buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "exr_internal.h"

namespace fl_exr {

class half_scanlines {
 public:
  // Whether the part can be decoded here: a single-part scanline file, no compression or ZIP, no subsampled
  // channel, and the channels of R, G, B, A (their indices in the channel list, -1 when absent) all halves.
  static bool suits(const part_header &p, int parts, const int role_index[4]);
  // `offsets_at`: where the chunk offset table begins (right after the header of a single-part file).
  half_scanlines(std::span<const uint8_t> file, size_t offsets_at, const part_header &p,
                 const int role_index[4]);
  ~half_scanlines();
  half_scanlines(const half_scanlines &) = delete;
  half_scanlines &operator=(const half_scanlines &) = delete;

  // Data rows top..bottom (absolute) into `out`: data-window width R, G, B, A halves a row, a missing
  // colour 0 and a missing alpha 1. Throws bad_file for a chunk that is broken.
  void decode(int top, int bottom, uint16_t *out);

 private:
  // Sample j of a chunk: lo[j * step] | hi[j * step] << 8.
  struct chunk_samples {
    const uint8_t *lo, *hi;
    size_t step;
  };
  chunk_samples unpack(int chunk, int lines);

  std::span<const uint8_t> file_;
  size_t offsets_at_;
  const part_header &part_;
  void *inflater_;
  size_t line_bytes_ = 0;
  long start_[4] = {-1, -1, -1, -1};   // byte offset of R, G, B, A within a line
  std::unique_ptr<uint8_t[]> packed_;  // a chunk inflated (not zeroed first: every byte is written)
  size_t packed_size_ = 0;
};

}  // namespace fl_exr
