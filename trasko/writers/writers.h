// The output writers of the format table, and the row encoders inside them that have rules of their own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "writers/writer.h"

// Plain raster formats.
void write_rgb(const conversion &c);  // colour, icon or grey variant by the row
void write_targa(const conversion &c);
void write_ppm(const conversion &c);
void write_ostra(const conversion &c);
void write_bmp(const conversion &c);
// Film and video.
void write_rla(const conversion &c);
void write_cineon(const conversion &c);
void write_yuv(const conversion &c);  // plain or square-pixel variant by the row
void write_pxb(const conversion &c);
// GIF, Softimage PIC, PRISMS LFF.
void write_gif(const conversion &c);
void write_pic(const conversion &c);
void write_lff(const conversion &c);
// Through libtiff, libjpeg and libpng.
void write_tiff(const conversion &c);  // default compression by the row, -C overrides
void write_jpeg(const conversion &c);
void write_png(const conversion &c);
// Through the OpenEXR library: compression by -C, else EXR_COMPRESSION, else ZIP.
void write_exr(const conversion &c);

// RGB image format: one channel of a row, values of one or two bytes; appends the packets and the terminator.
void rgb_encode_channel(std::span<const uint16_t> values, int bytes, std::vector<uint8_t> &out);
// Targa: one row of pixels (A R G B words) written with bytes_per_pixel 4, 3 or 1.
void targa_encode_row(std::span<const uint32_t> pixels, int bytes_per_pixel, std::vector<uint8_t> &out);
// Ostra 24-bit: one row of 0xRRGGBB colours as count, B, G, R packets.
void ostra_encode_row(std::span<const uint32_t> colours, std::vector<uint8_t> &out);
// RLA: one byte plane as literal and repeat packets (without the length prefix).
void rla_encode_plane(std::span<const uint8_t> bytes, std::vector<uint8_t> &out);
// PXB: one row of pixels (A R G B words) as count, R, G, B, 255 - A records.
void pxb_encode_row(std::span<const uint32_t> pixels, std::vector<uint8_t> &out);
// Softimage PIC: one row of pixels of pixel_bytes bytes each in the mixed run-length code.
void pic_encode_row(std::span<const uint8_t> pixels, int pixel_bytes, std::vector<uint8_t> &out);
// YUV: one line of 720 pixels (B, G, R, A bytes) as 1440 bytes U Y V Y.
void yuv_convert_line(const uint8_t *pixels, uint8_t *out);
// Cineon: the 10-bit value of a 16-bit component.
uint16_t cineon_10bit(uint16_t value);
// Cineon: whether the file of a picture of that size fits the header's 32-bit total size.
bool cineon_size_fits(int width, int height);
// GIF: the compressed data of width x height indexes (sub-blocks and the block terminator).
std::vector<uint8_t> gif_compress(std::span<const uint8_t> indexes);
