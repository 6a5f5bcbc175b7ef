// Resampled reading: an image opened for reading delivers its rows at another size, filtered through kernels
// tabulated from filter programs of the expression language.
#pragma once

#include <cstdint>

#include "flib/image.h"

// The resampler attached to an image (owned by the image's resampling field).
struct fl_zoom;

// Image option: kernels made while it is set get no name, so that they are never reused.
constexpr unsigned FL_OPT_PRIVATE_KERNELS = 0x8;

// Attaches a resampler to an image opened for reading (filter name null: the default name, else "auto"),
// or sets the attached one up again for the new size, blur (percent, per axis) and phase (where in a
// destination pixel the source is sampled, 0..1). A set-up with nothing to do removes the resampler.
// Returns 0 or the current error: 24 (not being read), 106 (size outside 1..32768), 112 (filter file not
// found; the built-in box is used and the attach still takes effect) or the expression error of a filter
// file that does not compile.
int fl_zoom_attach(fl_image *img, const char *filter, int width, int height, float blur_x, float blur_y,
                   float phase_x, float phase_y);
// Replaces the process-wide default filter name ("auto" while none is set).
void fl_zoom_set_default(const char *name);
// The next destination row: colour (4 bytes per pixel, 8 in 16-bit delivery) and depth (one float per
// pixel), valid until the next call. 0 or the error (110 without a row source, the source's errors).
int fl_zoom_get_row(fl_zoom *zoom, uint8_t **colour, uint8_t **depth);
// Releases the resampler's kernels and tables (the image layer does this when the image closes).
void fl_zoom_free(fl_zoom *zoom);
// The resampler attached to the image, or null.
fl_zoom *fl_zoom_of(fl_image *img);
