// Movies in the viewer: readers shared under a lock (a decoding thread going forward decodes on where the last
// one stopped), frames copied into the display buffers as the float loader does for OpenEXR.
#include "movie_frames.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "file_open.h"
#include "flib/access.h"
#include "flib/image.h"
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
      m->reader = std::make_unique<fl_movie::reader>(path);
    } catch (const fl_movie::bad_movie &e) {
      m->failure = e.what();
    } catch (const std::bad_alloc &) {
      m->failure = "not enough memory to open it";
    }
  }
  return m;
}

struct image_closer {
  void operator()(fl_image *img) const { fl_image_close(img); }
};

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
  const int w = std::min(dw, (f.width + shrink - 1) / shrink), h = std::min(dh, (f.height + shrink - 1) / shrink);
  std::unique_ptr<fl_image, image_closer> img;
  {
    std::lock_guard guard(m->lock);
    img.reset(m->reader->open_frame(pv.current_frame, failure, {w, h, 1}));
  }
  if (!img) return RC_PARTIAL;
  pv.half.reset();
  pv.depth.reset();
  pv.depth_capacity = 0;
  if (!pv.colour || pv.colour_capacity < size_t(dw) * size_t(dh)) {
    pv.colour.reset(static_cast<uint8_t *>(std::calloc(size_t(dw) * size_t(dh), 4)));
    if (!pv.colour) return RC_NO_MEMORY;
    pv.colour_capacity = size_t(dw) * size_t(dh);
  }
  std::vector<uint8_t> row(size_t(w) * 4);
  // Rows come bottom first, B G R A.
  for (int y = 0; y < h; y++) {
    if (fl_image_read_row(img.get(), row.data(), nullptr) != 0) {
      failure = "frame " + std::to_string(pv.current_frame) + " cannot be read";
      return RC_PARTIAL;
    }
    uint8_t *out = pv.colour.get() + size_t(y) * size_t(dw) * 4;
    for (int x = 0; x < w; x++) {
      const uint8_t *p = &row[size_t(x) * 4];
      out[4 * x] = p[2];
      out[4 * x + 1] = p[1];
      out[4 * x + 2] = p[0];
      out[4 * x + 3] = f.alpha ? p[3] : 255;
    }
  }
  return 0;
}
