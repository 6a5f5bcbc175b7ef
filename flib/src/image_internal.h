// Shared by the image writer and the row reader: the memory layout of rows and bounded reads of chunk data.
#pragma once

#include <cstdint>
#include <vector>

#include "flib/image.h"

namespace fl_image_impl {

// Works out the channel mask, channels and bytes per pixel and bytes per row from the header and the flags.
void compute_layout(fl_image *img);

// Writes FVER, TBHD, FLDS, AUTH and DATE once (choosing the tile size unless it was set). 0 or the error.
int write_header(fl_image *img);

// Reads n bytes of the current chunk into out. On streams of unknown length the buffer grows as data arrives,
// so that a size claimed by the file costs memory only for bytes that exist. 0 or the error.
int read_chunk_bytes(fl_stream *s, int64_t n, std::vector<uint8_t> &out);

// The form the file's rows hold: straight when it records so, associated otherwise and when resampled.
int stored_alpha_mode(fl_image *img);

// The shape of the colour rows handed out: default layout B, G, R, A; packed colour with alpha B, G, R, A;
// packed grey with alpha A, grey. `bytes` per value as delivered.
fl_pixel_shape colour_shape(const fl_image *img, int bytes);

// fl_image_get_row for an image whose picture comes from a float source.
int float_source_row(fl_image *img, uint8_t **colour, uint8_t **depth);

}  // namespace fl_image_impl
