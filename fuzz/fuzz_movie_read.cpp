// Fuzz target: the library's movie reader on arbitrary files: opening, then frames asked for in the order the
// first bytes give (forward, back, beyond the end; whole or shrunk as the viewer asks), which walks our frame
// numbering, seeking and cache.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "flib/access.h"
#include "flib/image.h"
#include "flib/movie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  char name[] = "/tmp/fuzz_movie_XXXXXX.mov";
  const int fd = mkstemps(name, 4);
  if (fd < 0) return 0;
  const uint8_t order[4] = {data[0], data[1], data[2], data[3]};
  if (write(fd, data + 4, size - 4) != ssize_t(size - 4)) {
    close(fd);
    unlink(name);
    return 0;
  }
  close(fd);
  try {
    fl_movie::limits bounds;
    bounds.most_pixels = 1 << 22;  // hostile headers stay within the fuzzer's memory limit
    fl_movie::reader movie(name, bounds);
    std::string problem;
    for (uint8_t o : order) {
      if (o & 0x80) {
        // The viewer's way: rows at half size and 8 bits.
        const fl_movie::facts &f = movie.about();
        movie.rows_of(int64_t(o % 40) - 2, problem, {(f.width + 1) / 2, (f.height + 1) / 2, 1});
        continue;
      }
      fl_image *img = movie.open_frame(int64_t(o % 40) - 2, problem);
      if (img == nullptr) continue;
      int w = 0, h = 0;
      fl_image_get_size(img, &w, &h);
      std::string row(size_t(w) * 8, '\0');
      fl_image_set_depth(img, 2);
      for (int y = 0; y < h && y < 4; ++y) fl_image_read_row(img, row.data(), nullptr);
      fl_image_close(img);
    }
  } catch (const fl_movie::bad_movie &) {
  }
  unlink(name);
  return 0;
}
