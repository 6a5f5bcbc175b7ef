// Movies (QuickTime, MPEG-4 and the other containers FFmpeg reads) as numbered frames, frame 1 the first:
// each frame opens as an image of 8-bit (or, for sources of more bits, 16-bit) R, G, B (and A) rows.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct fl_image;

namespace fl_movie {

// A file that cannot be read as a movie; the text says why.
struct bad_movie : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// FFmpeg's text for one of its error codes (the reader and the writer both say them).
std::string av_text(int code);

// True for names that end in the extension of a movie container.
bool is_movie_name(std::string_view name);

struct facts {
  int width = 0;
  int height = 0;
  int64_t frames = 0;  // as the container declares it (an estimate from the duration when it does not)
  int rate_num = 24;   // frames per second, as a fraction
  int rate_den = 1;
  int bytes = 1;  // per value of the frames' rows: 2 for sources of more than 8 bits
  bool alpha = false;
  std::string codec;
};

// Pictures larger than these are refused before anything is decoded: a damaged header must not allocate.
struct limits {
  int64_t most_pixels = int64_t(1) << 27;  // 16K x 8K
  int most_side = 32768;
  // Decoded frames kept for stepping back, by bytes and by count (forward play never comes back to them); at
  // least two are always kept. A caller with a frame cache of its own keeps fewer.
  size_t cache_bytes = size_t(256) << 20;
  size_t cache_frames = 32;
};

// One decoded frame's rows, top first: R, G, B, A at `bytes` bytes a value (2: native-endian 16 bits), at the
// size asked.
struct frame_rows {
  int64_t number = 0;
  int width = 0, height = 0, bytes = 1;
  std::unique_ptr<uint8_t[]> rows;  // width * 4 * bytes a row
  size_t size() const { return size_t(width) * size_t(height) * 4 * size_t(bytes); }
};

class reader {
 public:
  // Opens the movie and its first video stream; throws bad_movie.
  explicit reader(const std::string &name, const limits &bounds = limits{});
  ~reader();
  reader(const reader &) = delete;
  reader &operator=(const reader &) = delete;

  const facts &about() const;

  // Frame `number` (1 the first) as an image open for reading; it stays valid whatever the reader does next.
  // Frames are found by their time stamps at the movie's rate. Going forward decodes on without seeking;
  // going back decodes from the key frame before, and the frames decoded on the way are kept (within a
  // bound) for the steps back that follow. Null, with the reason, when the frame is not in the movie or
  // cannot be decoded.
  // `form` asks for the frame at another size (a viewer showing it shrunk: scaled once, in the conversion)
  // or at 8 bits whatever the source holds.
  struct form {
    int width = 0;  // 0: the movie's own size
    int height = 0;
    int bytes = 0;  // 0: the source's (1, or 2 for more than 8 bits)
  };
  fl_image *open_frame(int64_t number, std::string &problem, const form &wanted);
  fl_image *open_frame(int64_t number, std::string &problem) { return open_frame(number, problem, form{}); }
  // The same frame as its rows, for a caller that copies them on as they are (a viewer's display buffers).
  // Safe to call from several threads at once: each converts the frame it asked for side by side with the
  // others, and a frame another thread is converting is waited for rather than decoded again.
  std::shared_ptr<const frame_rows> rows_of(int64_t number, std::string &problem, const form &wanted);

 private:
  struct state;
  std::unique_ptr<state> s_;
};

}  // namespace fl_movie
