// The codec table (compression ids 0..64), registration of run-time codecs and the checked tile layout.
#include <bit>
#include <cstring>

#include "codec_layout.h"
#include "flib/codec.h"
#include "flib/error.h"

namespace {

// Maps a compression id to an encoder and decoder pair and checks the caller's parameters before a
// codec relies on them. Encode, decode and lookup go through entry_for, so they agree on how an id
// is reduced to a table row. A row without a function pointer sets an error and gives 0, the same
// result a failed codec call gives. make_layout turns the public parameters into the offsets,
// steps and sizes the codecs loop over, and the two size functions use it to report buffer sizes.
struct codec_entry {
  char name[FL_CODEC_NAME_SIZE];
  fl_codec_encoder encoder;
  fl_codec_decoder decoder;
};

// Process-wide like the compression ids themselves; entries 32..63 change only through fl_codec_register.
codec_entry codecs[FL_CODEC_COUNT] = {
    {"None", fl_codec_none_encode, fl_codec_none_decode},
    {"RLE", fl_codec_rle_encode, fl_codec_rle_decode},
    {"QRL", fl_codec_qrl_encode, fl_codec_qrl_decode},
    {"QR4", fl_codec_qr4_encode, fl_codec_qr4_decode},
};

// The id is cut to 16 bits first, so 65537 selects entry 1. Anything at or past the last index
// lands on the last entry, which has no functions and cannot be registered.
const codec_entry &entry_for(unsigned id) {
  const unsigned index = uint16_t(id);
  return codecs[index < FL_CODEC_COUNT - 1 ? index : FL_CODEC_COUNT - 1];
}

}  // namespace

namespace fl_codec {

bool make_layout(const fl_codec_params *p, bool decoding, tile_layout *l) {
  if (!p || p->width < 1 || p->width > 65536 || p->height < 1 || p->height > 65536) return false;
  if (p->bytes_per_channel != 1 && p->bytes_per_channel != 2 && p->bytes_per_channel != 4) return false;
  if (p->channels_per_pixel < 1 || p->channels_per_pixel > 4) return false;
  if (p->channel_mask == 0 || p->channel_mask > 0xF) return false;
  // With three channels a mask of 0x8 names a channel that does not exist and is refused.
  if (p->channels_per_pixel < 4 && (p->channel_mask >> p->channels_per_pixel) != 0) return false;
  if (p->row_stride != 0 && (p->row_stride < p->width || p->row_stride > 65536)) return false;

  l->width = size_t(p->width);
  l->height = size_t(p->height);
  l->bpc = p->bytes_per_channel;
  // Only decoding can drop the low bytes; an encoder needs them all in memory.
  l->mem_bytes = decoding && p->high_byte_only ? 1 : l->bpc;
  l->pixel_step = size_t(p->channels_per_pixel) * size_t(l->mem_bytes);
  l->row_step = size_t(p->row_stride ? p->row_stride : p->width) * l->pixel_step;
  l->channels = 0;
  for (int c = 0; c < 4; c++) {
    if (!(p->channel_mask & (1u << c))) continue;
    // Four channels per pixel are held B, G, R, A and coded A, B, G, R.
    const int mem_channel = p->channels_per_pixel == 4 ? (c + 3) % 4 : c;
    // For four 16-bit channels with mask 0xF the offsets come out as 6, 0, 2, 4.
    l->offset[l->channels++] = size_t(mem_channel) * size_t(l->mem_bytes);
  }
  // The coded size counts selected channels at full depth, the memory size all channels at the
  // depth kept. A 10 by 10 tile of four 16-bit channels with mask 0x7, decoded to high bytes only,
  // has 600 raw bytes and 400 in memory. Row stride enters neither.
  l->raw_size = l->width * l->height * size_t(l->channels) * size_t(l->bpc);
  l->memory_size = l->width * l->height * l->pixel_step;
  return true;
}

size_t fail_call() {
  fl_set_error(FL_BAD_CALL);
  return 0;
}

size_t fail_data() {
  fl_set_error(FL_BAD_COMPRESSION);
  return 0;
}

}  // namespace fl_codec

size_t fl_codec_raw_size(const fl_codec_params *params) {
  fl_codec::tile_layout l;
  return fl_codec::make_layout(params, false, &l) ? l.raw_size : 0;
}

size_t fl_codec_memory_size(const fl_codec_params *params) {
  fl_codec::tile_layout l;
  return fl_codec::make_layout(params, true, &l) ? l.memory_size : 0;
}

void fl_codec_register(int id, const char *name, fl_codec_encoder encoder, fl_codec_decoder decoder) {
  if (id < FL_CODEC_FIRST_USER || id > FL_CODEC_LAST_USER) return;
  codec_entry &e = codecs[id];
  std::memset(e.name, 0, sizeof e.name);
  // The cleared buffer and the bound one short of its size keep the name terminated.
  if (name) std::strncpy(e.name, name, sizeof e.name - 1);
  e.encoder = encoder;
  e.decoder = decoder;
}

void fl_codec_lookup(unsigned id, char *name, fl_codec_encoder *encoder, fl_codec_decoder *decoder) {
  const codec_entry &e = entry_for(id);
  // Copies the whole fixed-size field, so the caller's buffer must hold FL_CODEC_NAME_SIZE bytes
  // however short the name is.
  if (name) std::memcpy(name, e.name, sizeof e.name);
  if (encoder) *encoder = e.encoder;
  if (decoder) *decoder = e.decoder;
}

size_t fl_codec_encode(unsigned id, uint8_t *out, const uint8_t *pixels, const fl_codec_params *params) {
  const fl_codec_encoder encoder = entry_for(id).encoder;
  if (!encoder) {
    fl_set_error(FL_UNKNOWN_COMPRESSION);
    return 0;
  }
  return encoder(out, pixels, params);
}

size_t fl_codec_decode(unsigned id, uint8_t *pixels, const uint8_t *coded, const fl_codec_params *params) {
  const fl_codec_decoder decoder = entry_for(id).decoder;
  if (!decoder) {
    fl_set_error(FL_UNKNOWN_COMPRESSION);
    return 0;
  }
  return decoder(pixels, coded, params);
}
