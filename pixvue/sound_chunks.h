// Sound chunks of AIFF and AIFF-C files: the common chunk described, the sound data checked against a device.
#pragma once

#include <cstdint>
#include <string>

#include "reader.h"

struct sound_description {
  int channels = 0;
  long sample_frames = 0;
  int bits = 0;
  long rate = 0;
  uint32_t compression_type = 0;
  std::string compression_name;  // at most 63 characters
  bool plain = false;
};

// 80-bit IEEE extended (big-endian) to double.
double extended_to_double(const uint8_t *b);
// Fills the description from a COMM chunk's data.
sound_description describe_comm(const uint8_t *data, size_t size, size_t chunk_size);
// "%ld Samples, %d Bits %s, %.1fKHz %4s"
std::string sound_text(const sound_description &d);
// Whether an ALSA playback device node under /dev/snd opens for reading and writing.
bool sound_device_present();

// Chunk visitors: COMM reads the chunk and describes it; SSND checks plain samples against the device.
int visit_comm(reader_context &ctx, bool print);
int visit_ssnd(reader_context &ctx, bool verbose);
