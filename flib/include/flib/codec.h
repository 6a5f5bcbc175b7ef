// Tile codecs: the table of compression ids and the None, RLE, QRL and QR4 coders of image tiles.
#pragma once

#include <cstddef>
#include <cstdint>

// Built-in compression ids (the compression field of an image header).
enum fl_codec_id : int {
  FL_CODEC_NONE = 0,
  FL_CODEC_RLE = 1,
  FL_CODEC_QRL = 2,
  FL_CODEC_QR4 = 3,
  FL_CODEC_FIRST_USER = 32,  // 32..63 may be registered at run time
  FL_CODEC_LAST_USER = 63,
  FL_CODEC_COUNT = 65,  // ids 0..64; every id from 64 up shares entry 64, which stays empty
};

// Room for a codec name with its terminating zero; longer names are cut on registration.
constexpr int FL_CODEC_NAME_SIZE = 32;

// One record per encode or decode call.
//
// Pixels in memory: a tile of `height` rows; row y starts `y * row_stride` pixels after the first; a pixel is
// `channels_per_pixel` channels of `bytes_per_channel` bytes, each a little-endian value (1, 2 or 4 bytes).
// With 4 channels per pixel the memory order is B, G, R, A and coded channel c (0 = A, 1 = B, 2 = G, 3 = R)
// is memory channel (c + 3) % 4; with fewer channels coded channel c is memory channel c. Only the channels
// in `channel_mask` are coded; decoders leave the other channels of each pixel untouched.
//
// A depth tile is one 4-byte channel: bytes_per_channel 4, channel_mask 1, channels_per_pixel 1, coded with
// None or RLE.
struct fl_codec_params {
  int width;               // tile width in pixels, 1..65536
  int height;              // tile height in pixels, 1..65536
  int bytes_per_channel;   // 1 or 2 for colour tiles, 4 for depth tiles
  unsigned channel_mask;   // bits 0..3 for coded channels 0..3; must not be 0; with fewer than 4 channels
                           // per pixel only the low channels_per_pixel bits may be set
  int channels_per_pixel;  // 1..4: 4 in the default layout, fewer in the packed one, 1 for depth
  int row_stride;          // pixels from one row to the next in memory; 0 means width; else width..65536
  int high_byte_only;      // decoders only: nonzero stores only the most significant byte of each value,
                           // so a memory channel is 1 byte (a pixel is channels_per_pixel bytes)
  size_t size;             // encoder: capacity of the output buffer, at least fl_codec_raw_size();
                           // decoder: number of coded bytes
};

// Encoder: codes the tile at `pixels` (read only, never changed) into `out`, which holds `params->size`
// bytes (at least the raw size). Returns the number of bytes written, always below or equal to the raw size
// (equal means the raw form was written). Returns 0 with the current error set on failure: 42 for bad
// parameters (including size below the raw size), 33 when memory runs out.
typedef size_t (*fl_codec_encoder)(uint8_t *out, const uint8_t *pixels, const fl_codec_params *params);

// Decoder: reads exactly `params->size` bytes at `coded` and writes the tile into `pixels`, which must hold
// ((height - 1) * stride + width) pixels of channels_per_pixel * (high_byte_only ? 1 : bytes_per_channel)
// bytes. Never reads or writes outside these two buffers, whatever the coded bytes are. Returns the bytes the
// tile occupies in memory, width * height * channels_per_pixel * (bytes per memory channel); 0 with the
// current error set on failure: 23 when the coded data is inconsistent (too short, too long, a packet past
// the end of its plane or row; pixels already written stay), 42 for bad parameters, 33 when memory
// runs out.
typedef size_t (*fl_codec_decoder)(uint8_t *pixels, const uint8_t *coded, const fl_codec_params *params);

// Raw size of a tile: width * height * (bits set in channel_mask) * bytes_per_channel; 0 for bad parameters
// (no error set). A coded tile of exactly this size is the raw (None) form for every codec.
size_t fl_codec_raw_size(const fl_codec_params *params);

// Bytes a decoded tile occupies in memory (what decoders return): width * height * channels_per_pixel *
// (high_byte_only ? 1 : bytes_per_channel); 0 for bad parameters (no error set).
size_t fl_codec_memory_size(const fl_codec_params *params);

// Registers a codec under `id`; only ids 32..63 are accepted, others are ignored. `name` (may be null: empty
// name) is copied, cut to FL_CODEC_NAME_SIZE - 1 characters. Null functions empty that side of the entry.
void fl_codec_register(int id, const char *name, fl_codec_encoder encoder, fl_codec_decoder decoder);

// Looks up the codec of compression `id` (taken as a 16-bit number; 64 and up give entry 64, always empty).
// Copies the name into `name` (FL_CODEC_NAME_SIZE bytes; empty when the entry has none) unless `name` is
// null, and stores the functions (null when none) through `encoder` and `decoder` unless those are null.
void fl_codec_lookup(unsigned id, char *name, fl_codec_encoder *encoder, fl_codec_decoder *decoder);

// Encode or decode with the codec of compression `id`, as the functions above; a missing function gives 0
// with the current error 108.
size_t fl_codec_encode(unsigned id, uint8_t *out, const uint8_t *pixels, const fl_codec_params *params);
size_t fl_codec_decode(unsigned id, uint8_t *pixels, const uint8_t *coded, const fl_codec_params *params);

// The built-in codecs (entries 0..3), with the buffers of fl_codec_encoder and fl_codec_decoder.
// None: pixel-interleaved, the masked channels of each pixel in coded order, each value big-endian.
size_t fl_codec_none_encode(uint8_t *out, const uint8_t *pixels, const fl_codec_params *params);
size_t fl_codec_none_decode(uint8_t *pixels, const uint8_t *coded, const fl_codec_params *params);
// RLE: byte planes (most significant byte of every channel first) in packets; raw when coding would not
// make the tile smaller or gives less than 128 bytes.
size_t fl_codec_rle_encode(uint8_t *out, const uint8_t *pixels, const fl_codec_params *params);
size_t fl_codec_rle_decode(uint8_t *pixels, const uint8_t *coded, const fl_codec_params *params);
// QRL: colour triples per row, then alpha per row; 8-bit tiles of 3 or 4 channels, else RLE.
size_t fl_codec_qrl_encode(uint8_t *out, const uint8_t *pixels, const fl_codec_params *params);
size_t fl_codec_qrl_decode(uint8_t *pixels, const uint8_t *coded, const fl_codec_params *params);
// QR4: whole 4-byte pixels per row; 8-bit tiles of exactly 4 channels, else QRL.
size_t fl_codec_qr4_encode(uint8_t *out, const uint8_t *pixels, const fl_codec_params *params);
size_t fl_codec_qr4_decode(uint8_t *pixels, const uint8_t *coded, const fl_codec_params *params);
