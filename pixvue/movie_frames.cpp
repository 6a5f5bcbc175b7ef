// Movies in the viewer: readers shared under a lock (a decoding thread going forward decodes on where the
// last one stopped), the decoder's rows, converted once at the size shown, copied straight into the display
// buffers.
#include "movie_frames.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "file_open.h"
#include "frame_buffers.h"
#include "load_session.h"
#include "reader_codes.h"
#include "viewer_state.h"

namespace {

struct shared_movie {
  std::mutex lock;
  std::unique_ptr<fl_movie::reader> reader;
  std::string failure;  // why it did not open
};

// The movies opened in this run, by path: process-wide, since the decoding threads each have their own
// viewer state but must share a movie's decoder to go forward without seeking.
std::shared_ptr<shared_movie> movie_at(const std::string &path) {
  static std::mutex registry_lock;
  static std::map<std::string, std::shared_ptr<shared_movie>> registry;
  std::shared_ptr<shared_movie> m;
  {
    std::lock_guard guard(registry_lock);
    std::shared_ptr<shared_movie> &slot = registry[path];
    if (!slot) slot = std::make_shared<shared_movie>();
    m = slot;
  }
  std::lock_guard guard(m->lock);
  if (!m->reader && m->failure.empty()) {
    try {
      // The viewer's frame cache keeps what was shown; the reader keeps only the run of frames that stepping
      // back from a seek decodes (16 behind the one asked for).
      fl_movie::limits bounds;
      bounds.cache_frames = 18;
      m->reader = std::make_unique<fl_movie::reader>(path, bounds);
    } catch (const fl_movie::bad_movie &e) {
      m->failure = e.what();
    } catch (const std::bad_alloc &) {
      m->failure = "not enough memory to open it";
    }
  }
  return m;
}

}  // namespace

bool movie_facts_of(const std::string &path, fl_movie::facts &facts, std::string &why) {
  std::shared_ptr<shared_movie> m = movie_at(path);
  std::lock_guard guard(m->lock);
  if (!m->reader) {
    why = m->failure;
    return false;
  }
  facts = m->reader->about();
  return true;
}

int load_movie_frame(open_input &in, load_session &s, std::string &failure) {
  // The library reads the movie by the path found; the descriptor only told what it is.
  if (in.fd >= 0) close(in.fd);
  in.fd = -1;
  std::shared_ptr<shared_movie> m = movie_at(in.path);
  fl_movie::facts f;
  {
    std::lock_guard guard(m->lock);
    if (!m->reader) {
      failure = m->failure;
      return RC_NOT_IFF;
    }
    f = m->reader->about();
  }
  pv.file_colour_space.clear();
  pv.file_chromaticities.clear();
  pv.header = image_header{};
  pv.header.width = uint32_t(f.width);
  pv.header.height = uint32_t(f.height);
  pv.header.flags = uint32_t(HDR_COLOUR) | (f.alpha ? uint32_t(HDR_ALPHA) : 0u);
  pv.header.bytes_minus_one = 0;
  pv.header_seen = true;
  pv.form_count = 1;
  pv.tiles_kept = false;
  pv.tiles_listed = 0;
  pv.straight = false;  // movies with alpha hold associated colour, as the suite writes them
  s.pictured = true;
  size_display(s);
  const int dw = pv.display_width, dh = pv.display_height, shrink = std::max(1, pv.current_shrink);
  // The decoder's converter makes the frame at the size shown, 8 bits, in one pass: a movie shown shrunk
  // costs no full-size picture.
  const int w = std::min(dw, (f.width + shrink - 1) / shrink),
            h = std::min(dh, (f.height + shrink - 1) / shrink);
  // The reader takes its own lock, and converts the frame each thread asked for outside it: two decoding
  // threads convert side by side while the decoder goes on.
  std::shared_ptr<const fl_movie::frame_rows> frame =
      m->reader->rows_of(pv.current_frame, failure, {w, h, 1});
  if (!frame) return RC_PARTIAL;
  pv.half.reset();
  pv.depth.reset();
  pv.depth_capacity = 0;
  if (!pv.colour || pv.colour_capacity < size_t(dw) * size_t(dh)) {
    pv.colour.reset(static_cast<uint8_t *>(take_frame_buffer(size_t(dw) * size_t(dh) * 4)));
    if (!pv.colour) return RC_NO_MEMORY;
    pv.colour_capacity = size_t(dw) * size_t(dh);
  }
  // The decoder's rows are R G B A top first; the display's are R G B A bottom first.
  const size_t row_bytes = size_t(frame->width) * 4;
  for (int y = 0; y < frame->height; y++) {
    uint8_t *out = pv.colour.get() + size_t(y) * size_t(dw) * 4;
    std::memcpy(out, frame->rows.get() + size_t(frame->height - 1 - y) * row_bytes, row_bytes);
    if (!f.alpha)
      for (size_t x = 3; x < row_bytes; x += 4) out[x] = 255;
  }
  return 0;
}
