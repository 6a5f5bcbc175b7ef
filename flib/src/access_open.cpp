// Opening images by name: the image search list, recognising native images, converting foreign ones.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "access_internal.h"
#include "flib/access.h"
#include "flib/chunk.h"
#include "flib/error.h"
#include "flib/exr.h"
#include "flib/path.h"
#include "stream_internal.h"

using namespace fl_access;

namespace {

// The image search list: ".", then "image" and "tex" under the graphics directory. It is rebuilt when the
// graphics or the project directory has changed since it was built.
fl_path *image_search_list() {
  static fl_path *list = nullptr;
  static std::string graph, project;
  std::string g = fl_graph_dir(), p = fl_project_dir();
  if (!list || g != graph || p != project) {
    int saved = fl_get_error();
    if (list) fl_path_free(list);
    list = fl_path_new("", true);
    // Entry by entry, so that a ';' in the directory name cannot split it.
    for (const std::string &e : {std::string("."), g + "/image", g + "/tex"}) fl_path_add_entry(list, e);
    graph = g;
    project = p;
    fl_set_error(saved);
  }
  return list;
}

// Makes the image search list active for the lifetime of the guard and then restores the previous one.
struct image_list_active {
  fl_path *previous;
  image_list_active() : previous(fl_path_swap(image_search_list())) {}
  ~image_list_active() { fl_path_swap(previous); }
};

// Stops the parse inside the first 4- or 8-byte-aligned image group; a 2-byte-aligned one is refused.
int image_group_handler(fl_stream *, uint32_t id, int32_t type) {
  if (uint32_t(type) != FL_ID_CIMG) return 0;
  if (id == FL_ID("FORM")) return FL_ALIGNMENT;
  if (id == FL_ID("FOR4") || id == FL_ID("FOR8")) return FL_BREAK;
  return FL_END;
}

int parse_for_image(fl_image *img) {
  fl_set_error(0);
  fl_set_form_handler(img, image_group_handler);
  int r = fl_parse(img);
  fl_set_form_handler(img, nullptr);
  return r;
}

void clear_root_chunk(fl_stream *s) {
  fl_drop_levels(s);
  s->root.flags &= ~(FL_K_KIND_MASK | FL_K_HEADER_READ | FL_K_HEADER_WRITTEN);
  s->root.id = 0;
  s->root.size = 0;
  s->root.type = 0;
  s->root.consumed = 0;
}

bool starts_with(const std::string &s, const char *head) {
  return s.rfind(head, 0) == 0;
}

// A file opened by its name, which a converter can open by the same path.
bool plain_file(const fl_image *img) {
  uint32_t f = img->root.flags;
  return img->file && !(f & (FL_F_SEQUENTIAL | FL_F_MEMORY | FL_F_STANDARD | FL_F_DRIVER)) &&
         !starts_with(img->name, "fd:");
}

int error_for(started st) {
  switch (st) {
    case started::ok:
      return 0;
    case started::not_found:
      return FL_NO_CONVERTER;
    case started::no_output:
      return FL_NOT_IMAGE;
    case started::failed:
      break;
  }
  return FL_UNKNOWN_IMAGE_FORMAT;
}

// The converter opens the path as a file name; a relative one that reads like a stream name or a host
// ("stdin", "fd:3", "srv:a.tga") gets "./" ahead, so that it can only name the file that was opened here.
std::string converter_path(const std::string &path) {
  if (path.empty() || path[0] == '/' || path.find(':') == std::string::npos) {
    if (path != "stdin" && path != "stdout" && path != "stderr") return path;
  }
  return "./" + path;
}

// Whether the data from `start` begins with the OpenEXR magic number; a stream's first bytes are in head.
bool starts_exr(fl_image *img, int64_t start, const uint8_t *head, int64_t peeked, bool sequential) {
  if (sequential) return fl_exr::is_exr(std::span<const uint8_t>(head, size_t(std::max<int64_t>(peeked, 0))));
  uint8_t magic[4];
  const bool got = fl_read(img, magic, 4) == 4;
  fl_set_error(0);
  if (fl_seek(img, start, 0) != 0) return false;
  return got && fl_exr::is_exr(magic);
}

// The most bytes a failed parse reads at the root: a chunk header and a group type.
constexpr int64_t root_bytes = 12;

// Finds the image in the data, converting it when it is not a container. `on_converter` is set for the open
// of a converter's output. 0, or the error code; the image is not closed here.
int setup_read(fl_image *img, bool on_converter) {
  bool via_pipe = on_converter || starts_with(img->name, "pipe:");
  // The first conversion is the chosen converter, a later one the default; after that the data is no image.
  for (int conversion = 0;; ++conversion) {
    uint32_t f = img->root.flags;
    bool sequential = (f & FL_F_SEQUENTIAL) && !(f & FL_F_MEMORY);
    int64_t start = fl_tell(img);
    // A pipe cannot be read twice: keep what the parse may take at the root, to give it to the converter.
    uint8_t head[root_bytes];
    int64_t peeked = 0;
    if (sequential) {
      peeked = fl_read(img, head, root_bytes);
      if (peeked > 0) fl_unread(img, head, peeked);
    }

    int r = parse_for_image(img);
    if (r == FL_BREAK) {
      fl_set_error(0);
      return fl_image_start_read(img);
    }
    // A converter's output is parsed as well: an image left outside its group could never be read.
    if ((r != FL_BAD_ROOT && r != FL_BAD_SIZE) || conversion == 2)
      return fl_get_error() ? FL_NOT_IMAGE : FL_NO_IMAGE;

    // Give the converter the data unchanged, from where the parse began.
    int64_t consumed = fl_tell(img) - start;
    clear_root_chunk(img);
    fl_set_error(0);
    if (!sequential) {
      if (fl_seek(img, start, 0) != 0) return FL_NOT_IMAGE;
    } else {
      // Bytes read deeper than the root are gone: the converter would get a mangled file.
      if (consumed > peeked) return FL_NOT_IMAGE;
      if (consumed > 0) fl_unread(img, head, consumed);
    }

    bool first = conversion == 0;
    if (first && !on_converter && !users_input_converter() &&
        starts_exr(img, start, head, peeked, sequential))
      return read_exr(img, start);
    converter c = choose_input_converter(first);
    if (default_converter_mark() && first && !via_pipe) {
      if (plain_file(img)) {
        // The converter reads the file itself by the path that was opened (the search list may have found it
        // elsewhere), and the image is read from its output, which is set up like any open.
        std::string path = converter_path(img->dir + img->path);
        set_current_input_converter(c.text + " " + path + " stdout");
        if (int e = error_for(start_reader(img, argument_vector(c, {path, "stdout"})))) return e;
        return setup_read(img, true);
      }
      size_t dot = img->name.find('.');
      if (dot != std::string::npos) append(c, "f", img->name.substr(dot + 1));
    }
    set_current_input_converter(c.text);
    if (int e = error_for(start_filter(img, argument_vector(c, {}), "r"))) return e;
  }
}

int setup_write(fl_image *img) {
  if (int e = attach_output(img)) return e;
  return fl_image_start_write(img, (image_options() & FL_OPT_COMPRESS_SEQUENTIAL) ? 1 : 0);
}

fl_image *set_up(fl_image *img, const char *mode) {
  int e = mode[0] == 'r' ? setup_read(img, false) : setup_write(img);
  if (e) {
    fl_close(img);
    fl_set_error(e);
    return nullptr;
  }
  return img;
}

// The stream layer refuses an input that has no byte at all with a system error (EPIPE, or ENOENT for a
// descriptor); for an image that is simply no image.
bool empty_input(const char *name) {
  if (fl_get_error() != FL_SYSTEM) return false;
  return errno == EPIPE || (errno == ENOENT && strncmp(name, "fd:", 3) == 0);
}

bool valid_mode(const char *mode) {
  return mode && (mode[0] == 'r' || mode[0] == 'w');
}

// Back to the state of a freshly made record, keeping the stream.
void reset_image_fields(fl_image *img) {
  img->version = FL_IMAGE_VERSION;
  img->header = fl_tbhd{};
  img->image_flags = 0;
  img->tile_width = img->tile_height = 0;
  img->tile_count_set = false;
  img->header_error = 0;
  img->mask = 0;
  img->channels_per_pixel = 0;
  img->memory_bytes = 1;
  img->bytes_per_pixel = 0;
  img->bytes_per_row = 0;
  img->colour_row = img->depth_row = nullptr;
  img->colour_band.clear();
  img->depth_band.clear();
  img->rows_allocated = 0;
  img->band_rows = img->rows_written = 0;
  img->rows_available = img->band_height = img->rows_delivered = img->rows_left = 0;
  img->colour_done = img->depth_done = 0;
  img->colour_next.clear();
  img->depth_next.clear();
  img->pending.clear();
  img->pending_bytes = 0;
  img->colour_tiles = img->depth_tiles = 0;
  img->tile_data.clear();
  img->resampling.reset();
  img->fields.clear();
  img->float_source.reset();
  img->float_row.clear();
}

}  // namespace

fl_image *fl_image_open(const char *name, const char *mode) {
  if (!name || !valid_mode(mode)) {
    fl_set_error(FL_BAD_MODE);
    return nullptr;
  }
  // Names come from outside: memory buffers are only for code inside the process.
  if (fl_check_outside_name(name)) return nullptr;
  image_list_active list;
  auto *img = static_cast<fl_image *>(fl_open_object(new fl_image, name, mode));
  if (!img) {
    if (mode[0] == 'r' && empty_input(name)) fl_set_error(FL_NO_IMAGE);
    return nullptr;
  }
  return set_up(img, mode);
}

fl_image *fl_image_reopen(const char *name, const char *mode, fl_image *img) {
  if (!img) return fl_image_open(name, mode);
  int e = !name || !valid_mode(mode) ? FL_BAD_MODE : fl_check_outside_name(name);
  if (e) {
    fl_close(img);
    fl_set_error(e);
    return nullptr;
  }
  image_list_active list;
  if (img->root.flags & FL_F_WRITE) fl_finish_levels(img);
  fl_drop_levels(img);
  reset_image_fields(img);
  if (fl_repoint(img, name, mode) != 0) {
    e = fl_get_error();
    fl_close(img);
    fl_set_error(e ? e : FL_SYSTEM);
    return nullptr;
  }
  return set_up(img, mode);
}

namespace {

// A name the stream layer opens as a plain file: no standard stream, pipe, descriptor, memory or driver.
bool plain_name(const char *name) {
  return name && *name && fl_form_of_name(name) == fl_name_form::plain;
}

}  // namespace

bool fl_image_same_file(const char *input, const char *output) {
  if (!plain_name(input) || !plain_name(output)) return false;
  const int saved_error = fl_get_error();
  const int saved_errno = errno;
  std::string found;
  {
    image_list_active list;
    if (const char *prefix = fl_path_find(input, "r")) found = std::string(prefix) + input;
  }
  struct stat in, out;
  const bool same = !found.empty() && stat(found.c_str(), &in) == 0 && stat(output, &out) == 0 &&
                    in.st_dev == out.st_dev && in.st_ino == out.st_ino;
  fl_set_error(saved_error);
  errno = saved_errno;
  return same;
}

int fl_image_close(fl_image *img) {
  return fl_close(img);
}
