// Sound chunks of AIFF and AIFF-C files: the common chunk described, the sound data checked against a device.
#include "sound_chunks.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "analysis.h"
#include "flib/bytes.h"
#include "reader_codes.h"

namespace {

constexpr size_t COMM_BUFFER = 512;
constexpr int MAX_NAME = 63;

// The description of the last COMM chunk, and whether the device was probed: kept from file to file
// like the rest of the viewer state, one per thread so that decoding workers never touch the main
// thread's copy.
thread_local sound_description g_sound;
thread_local int g_device = -1;  // -1 not probed yet, else 0 or 1

}  // namespace

double extended_to_double(const uint8_t *b) {
  int e = ((b[0] << 8) & 0x7fff) | b[1];
  uint32_t hi = fl_get_be32(b + 2), lo = fl_get_be32(b + 6);
  double v;
  if (e == 0 && hi == 0 && lo == 0)
    v = 0;
  else if (e == 0x7fff)
    v = 1e30;
  else
    v = std::ldexp(double(hi), e - 16414) + std::ldexp(double(lo), e - 16446);
  return (b[0] & 0x80) ? -v : v;
}

sound_description describe_comm(const uint8_t *d, size_t size, size_t chunk_size) {
  sound_description s;
  uint8_t fields[22] = {};
  std::memcpy(fields, d, size < sizeof fields ? size : sizeof fields);
  s.channels = fl_get_be16(fields);
  s.sample_frames = long(fl_get_be32(fields + 2));
  s.bits = int16_t(fl_get_be16(fields + 6));
  double rate = extended_to_double(fields + 8);
  s.rate = std::fabs(rate) < 9.2e18 ? long(rate) : 0;
  s.plain = chunk_size == 18;
  if (chunk_size > 18) {
    s.compression_type = fl_get_be32(fields + 18);
    // The name only when it lies whole inside the chunk as read and fits its 63 characters.
    int len = size > 22 ? int(int8_t(d[22])) : -1;
    if (len >= 0 && len <= MAX_NAME && size_t(23 + len) <= size) s.compression_name.assign((const char *)d + 23, size_t(len));
    s.compression_name = s.compression_name.c_str();
    s.plain = s.compression_name.empty() || s.compression_type == fourcc("NONE");
  }
  return s;
}

std::string sound_text(const sound_description &d) {
  const char *layout = d.channels == 1 ? "Mono" : d.channels == 2 ? "Stereo" : "Multi-Channels";
  char buf[256];
  std::snprintf(buf, sizeof buf, "%ld Samples, %d Bits %s, %.1fKHz %4s", d.sample_frames, d.bits, layout,
                double(d.rate) * 0.001, d.compression_name.c_str());
  return buf;
}

// The sound device here is ALSA's: a playback PCM node (pcmC<card>D<device>p) under /dev/snd.
bool sound_device_present() {
  DIR *dir = opendir("/dev/snd");
  if (!dir) return false;
  bool found = false;
  while (dirent *e = readdir(dir)) {
    size_t n = std::strlen(e->d_name);
    if (std::strncmp(e->d_name, "pcmC", 4) != 0 || n < 5 || e->d_name[n - 1] != 'p') continue;
    std::string path = std::string("/dev/snd/") + e->d_name;
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

int visit_comm(reader_context &ctx, bool print) {
  uint8_t buf[COMM_BUFFER];
  int64_t size = reader_chunk_remaining(ctx);
  if (size_is_unknown(ctx.size)) size = 0;
  // A chunk longer than the buffer is described from its start, without its name.
  size_t take = size_t(size < int64_t(COMM_BUFFER) ? size : 22);
  if (int r = reader_read_bounded(ctx, buf, take)) return r;
  g_sound = describe_comm(buf, take, size_t(size));
  if (print) print_chunk(ctx, sound_text(g_sound).c_str());
  return 0;
}

int visit_ssnd(reader_context &ctx, bool verbose) {
  if (!ctx.input) return RC_NOT_A_FILE;
  if (verbose) {
    std::printf("%s    ", chunk_line(ctx).c_str());
    std::fflush(stdout);
  }
  if (g_sound.plain) {
    g_sound.plain = false;
    if (g_device < 0) g_device = sound_device_present();
    if (verbose) std::printf(g_device ? "\n" : "No hardware to play sound...\n");
  } else if (verbose) {
    std::printf("Unknown sample format...\n");
  }
  return RC_COMPLETE;
}
