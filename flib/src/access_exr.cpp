// OpenEXR images opened by name: the file mapped (or a stream read within what its headers declare) and
// decoded by the library's own EXR reader, which hands float rows to the image.
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "access_internal.h"
#include "flib/access.h"
#include "flib/error.h"
#include "flib/exr.h"

namespace {

// An engaged optional holding an empty string is still a choice: it keeps EXR_LAYER from being
// consulted, while a reset one lets the environment decide.
std::optional<std::string> &layer_setting() {
  static std::optional<std::string> layer;
  return layer;
}

// The bytes of the file: a mapping of a regular file, or a copy of a stream.
struct file_bytes {
  const uint8_t *map = nullptr;
  size_t map_size = 0;
  std::vector<uint8_t> copy;
  // Bytes of the mapping that lie before the image; span() leaves them out. Unused for a copy,
  // which already begins at the image.
  size_t skip = 0;

  // Spans handed out earlier dangle after this, so whoever reads through one must be destroyed
  // first.
  ~file_bytes() {
    if (map) munmap(const_cast<uint8_t *>(map), map_size);
  }
  std::span<const uint8_t> span() const {
    return map ? std::span<const uint8_t>(map + skip, map_size - skip) : std::span<const uint8_t>(copy);
  }
};

class exr_source : public fl_float_source {
 public:
  exr_source(std::unique_ptr<file_bytes> bytes, const std::string &name)
      : bytes_(std::move(bytes)),
        name_(name),
        reader_(bytes_->span(), name, fl_exr::chosen_layer(), fl_exr::limits{}) {}
  int float_bits() const override { return reader_.info().float_bits; }
  const std::vector<std::string> &notes() const override { return reader_.info().notes; }
  const fl_colour_note *colour_note() const override { return &reader_.info().colour_note; }
  // The reader reports damage by throwing; it is turned into a message and an error code here, so
  // that no bad_file leaves through the row interface.
  int read(int y, float *rgba, float *depth) override {
    try {
      reader_.read(y, 1, rgba, depth);
      return 0;
    } catch (const fl_exr::bad_file &e) {
      tell(name_, e.what());
      return FL_NOT_IMAGE;
    }
  }
  bool halves() const override { return reader_.halves(); }
  int read_half(int y, uint16_t *rgba, float *depth, int step) override {
    try {
      reader_.read_half(y, 1, rgba, depth, step);
      return 0;
    } catch (const fl_exr::bad_file &e) {
      tell(name_, e.what());
      return FL_NOT_IMAGE;
    }
  }
  const fl_exr::shape &info() const { return reader_.info(); }

  static void tell(const std::string &name, const char *what) {
    const char *program = fl_program_name();
    std::fprintf(stderr, "%s: %s: %s\n", program ? fl_base_name(program) : "flib", name.c_str(), what);
  }

 private:
  // Must stay declared before reader_: members are built in this order and destroyed in reverse,
  // so the reader's span is valid for its whole life.
  std::unique_ptr<file_bytes> bytes_;
  std::string name_;
  fl_exr::reader reader_;
};

constexpr uint64_t header_allowance = 16u << 20;  // what a stream may hold before its headers end
constexpr uint64_t stream_allowance = 1u << 20;   // beyond what the headers declare
constexpr uint64_t most_input = uint64_t(4) << 30;

// A stream read to its end, but no further than its headers say the file can need.
bool read_stream(fl_image *img, std::vector<uint8_t> &out, std::string &problem) {
  uint64_t bound = header_allowance;
  bool known = false;
  for (;;) {
    const size_t have = out.size();
    // The inner minimum keeps the unsigned subtraction from wrapping when the new bound is below
    // what has already been read; the result is then 0 and the loop ends.
    const size_t want = size_t(std::min<uint64_t>(bound - std::min<uint64_t>(bound, have), 1u << 20));
    if (want == 0) break;
    out.resize(have + want);
    const int64_t got = fl_read(img, out.data() + have, int64_t(want));
    out.resize(have + size_t(std::max<int64_t>(got, 0)));
    if (got <= 0) break;
    if (!known) {
      try {
        bound = std::min(fl_exr::bytes_needed(out) + stream_allowance, most_input);
        known = true;
      } catch (const fl_exr::bad_file &e) {
        // Only this message means that more bytes may help; any other ends the read. The test
        // depends on the reader's exact wording.
        if (std::string(e.what()).find("truncated in its headers") == std::string::npos) {
          problem = e.what();
          return false;
        }
      }
    }
  }
  return true;
}

std::unique_ptr<file_bytes> load(fl_image *img, int64_t start, std::string &problem) {
  auto bytes = std::make_unique<file_bytes>();
  const uint32_t f = img->root.flags;
  struct stat st;
  // A file no longer than start is not mapped, so the skip stays inside the mapping. Whatever
  // fails here, mmap included, falls through to copying.
  if (img->file && !(f & (FL_F_SEQUENTIAL | FL_F_MEMORY)) && fstat(fileno(img->file), &st) == 0 &&
      S_ISREG(st.st_mode) && st.st_size > start) {
    // Mapped from offset 0 because mmap wants a page-aligned offset, which start need not be. The
    // mapping outlives the closing of the descriptor.
    void *m = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fileno(img->file), 0);
    if (m != MAP_FAILED) {
      bytes->map = static_cast<const uint8_t *>(m);
      bytes->map_size = size_t(st.st_size);
      bytes->skip = size_t(start);
      return bytes;
    }
  }
  // A sequential stream cannot be moved, so it is read from where it stands.
  if (!(f & FL_F_SEQUENTIAL) && fl_seek(img, start, 0) != 0) {
    problem = "OpenEXR: cannot go back to the start of the file";
    return nullptr;
  }
  if (!read_stream(img, bytes->copy, problem)) return nullptr;
  return bytes;
}

}  // namespace

void fl_set_exr_layer(const char *name) {
  if (name)
    layer_setting() = name;
  else
    layer_setting().reset();
}

namespace fl_exr {

std::string chosen_layer() {
  if (layer_setting()) return *layer_setting();
  const char *v = std::getenv("EXR_LAYER");
  return v ? v : "";
}

}  // namespace fl_exr

namespace fl_access {

// The image's header, source and flags are set only once the reader has accepted the file; a
// failure in loading or parsing leaves by the single exit below with its reason in problem.
int read_exr(fl_image *img, int64_t start) {
  std::string problem;
  std::unique_ptr<exr_source> source;
  if (std::unique_ptr<file_bytes> bytes = load(img, start, problem)) {
    try {
      source = std::make_unique<exr_source>(std::move(bytes), img->name);
    } catch (const fl_exr::bad_file &e) {
      problem = e.what();
    } catch (const std::bad_alloc &) {
      problem = "OpenEXR: out of memory";
    }
  }
  if (!source) {
    exr_source::tell(img->name, problem.c_str());
    return FL_NOT_IMAGE;
  }
  const fl_exr::shape &s = source->info();
  img->header = fl_tbhd{};
  img->header.width = uint32_t(s.width);
  img->header.height = uint32_t(s.height);
  img->header.channels =
      (s.colour ? FL_CH_COLOUR : 0u) | (s.alpha ? FL_CH_ALPHA : 0u) | (s.depth ? FL_CH_DEPTH : 0u);
  img->header.bytes = 2;
  img->header.tiles = 1;
  img->header.compression = 0;
  // Moving the pointer does not move the object, so the mapping and the reader's span into it stay
  // valid.
  img->float_source = std::move(source);
  img->image_flags |= FL_IMG_HEADER | FL_IMG_READING;
  return 0;
}

}  // namespace fl_access
