// Resampled reading: attaching a resampler to an image being read, its set-up for a size, and its lifecycle.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "flib/error.h"
#include "flib/expr.h"
#include "zoom_internal.h"

using namespace fl_zoom_impl;

namespace {

std::string &default_filter() {
  static std::string name;
  return name;
}

// These names load no kernels when the resampler is made: "auto" chooses them in set_up once the
// sizes are known, the other two leave both axes without one, which means nearest sampling.
bool built_in(const std::string &name) {
  return name == "auto" || name == "impulse" || name == "dirac";
}

// The active pointers only borrow the loaded kernels and hold no count of their own, so they are
// cleared too; an unnamed kernel may be destroyed here.
void release_loaded(fl_zoom *z) {
  release_kernel(z->loaded_x);
  release_kernel(z->loaded_y);
  z->loaded_x = z->loaded_y = nullptr;
  z->active_x = z->active_y = nullptr;
}

// Loads (or finds) the horizontal and vertical kernels of a filter name; the program may change the blurs.
void load_kernels(fl_zoom *z, const std::string &name) {
  release_loaded(z);
  fl_expr_program *program = nullptr;
  bool tried = false;
  auto one_axis = [&](const std::string &kname, float &blur, float xshape) {
    kernel *k = find_kernel(kname);
    if (k) return k;
    // `tried` remembers a failed load as well, so the filter file is compiled at most once for the
    // two axes. A null program still yields a kernel, the box.
    if (!tried) program = load_filter(name.c_str()), tried = true;
    if (program) {
      fl_expr_set("blur", blur);
      fl_expr_set("xshape", xshape);
      fl_expr_set("yshape", 1 - xshape);
    }
    k = make_kernel(program, kname);
    if (program) blur = *fl_expr_var("blur");
    return k;
  };
  kernel *kx = one_axis("x@" + name, z->blur_x, 1);
  kernel *ky = one_axis("y@" + name, z->blur_y, 0);
  fl_expr_free(program);
  kx->references++;
  ky->references++;
  z->loaded_x = kx;
  z->loaded_y = ky;
}

std::unique_ptr<fl_zoom> make_zoom(const char *name) {
  auto z = std::make_unique<fl_zoom>();
  z->filter = name ? name : !default_filter().empty() ? default_filter() : "auto";
  if (!built_in(z->filter)) load_kernels(z.get(), z->filter);
  return z;
}

bool grows(int sw, int sh, int dw, int dh) {
  return sw < dw || sh < dh;
}

// Works out the tables for the sizes; returns 0 with z->identity telling whether there is nothing to do.
int set_up(fl_zoom *z, int mode, int sw, int sh, int dw, int dh) {
  for (int v : {sw, sh, dw, dh})
    if (v < 1 || v > FL_IMAGE_MAX_SIZE) return fl_set_error(FL_BAD_IMAGE_SIZE);
  if (mode != z->mode) z->valid = false;  // the bounds of the integer sums depend on it
  z->mode = mode;
  z->next_source_row = int(double(z->phase_y) / dh * sh);
  // The row counters restart on every call, ahead of the early return below, because reused tables
  // still serve a new pass over the image.
  z->last_row_read = -1;
  z->rows_read = 0;
  z->rows_given = 0;
  z->ring_head = 0;
  // "auto" takes sinc only when neither side grows: 800x600 to 400x300 gives sinc, to 400x900
  // gives box. Kernels are reloaded only when there are none yet or that answer changes.
  if (z->filter == "auto") {
    bool unchanged = grows(z->source_w, z->source_h, z->dest_w, z->dest_h) == grows(sw, sh, dw, dh);
    if (!(z->loaded_x && z->loaded_y && unchanged))
      load_kernels(z, sw < dw ? "box" : sh >= dh ? "sinc" : "box");
  }
  if (z->valid && sw == z->source_w && sh == z->source_h && dw == z->dest_w && dh == z->dest_h) return 0;
  z->source_w = sw, z->source_h = sh, z->dest_w = dw, z->dest_h = dh;
  // An earlier set-up may have dropped the active kernels for nearest sampling, so they start
  // again from the loaded ones.
  z->active_x = z->loaded_x;
  z->active_y = z->loaded_y;
  z->valid = true;
  // Runs at most twice: the second pass has no active kernels and so returns as identity or as
  // nearest sampling.
  for (;;) {
    z->columns = {};
    z->rows = {};
    z->column_map.clear();
    z->ring_colour.clear();
    z->ring_depth.clear();
    z->identity = !z->active_x && sw == dw && sh == dh && z->blur_x == 0 && z->blur_y == 0 &&
                  z->phase_x == 0.5f && z->phase_y == 0.5f;
    if (z->identity) return 0;
    z->out_colour.assign(size_t(dw) * 8, 0);
    z->out_depth.assign(size_t(dw), 0);
    if (!z->active_x || !z->active_y) {
      z->column_map.resize(size_t(dw));
      // Four columns to two at phase 0.5 map to 4 * 0.25 = 1 and 4 * 0.75 = 3; the min keeps a
      // rounded-up result inside the row.
      for (int i = 0; i < dw; i++)
        z->column_map[size_t(i)] = std::min(sw - 1, int(sw * ((double(z->phase_x) + i) / dw)));
      return 0;
    }
    make_spans(z->columns, sw, dw, z->blur_x, z->phase_x, *z->active_x);
    make_spans(z->rows, sh, dh, z->blur_y, z->phase_y, *z->active_y);
    // Spans of one pixel blend nothing, so the kernels are dropped and the loop decides again
    // without them.
    if (z->columns.largest <= 1 && z->rows.largest == 1) {
      z->active_x = z->active_y = nullptr;
      continue;
    }
    break;
  }
  // The ring holds every source row from the first of a span up to the furthest row read so far; with
  // spans in order that is the largest span.
  int ring = 0, reach = 0;
  // Spans (first 4, count 2) then (first 1, count 2) need 6 - 1 = 5 rows, though the largest span
  // is 2.
  for (const span &sp : z->rows.spans) {
    reach = std::max(reach, sp.first + sp.count);
    ring = std::max(ring, reach - sp.first);
  }
  z->ring_size = ring;
  z->ring_colour.assign(size_t(ring) * size_t(dw) * 4, 0);
  z->ring_depth.assign(size_t(ring) * size_t(dw), 0);
  // Sums of 14-bit weights over 8.8 or 16-bit values stay within 32 bits for every sensible kernel.
  int64_t top = mode == 3 ? 65535 : 255 * 256;
  // Largest value a ring slot can hold after the horizontal pass: in 8-bit input a magnitude of
  // 16384 gives 16384 * 255 / 64 + 1 = 65281.
  int64_t slot = (z->columns.magnitude * (mode == 3 ? 65535 : 255)) / (mode == 3 ? one : 64) + 1;
  z->wide = z->columns.magnitude * (mode == 3 ? 65535 : 255) + 8192 > INT32_MAX ||
            z->rows.magnitude * std::max(slot, top) + 0x200000 > INT32_MAX;
  return 0;
}

// Destroys the resampler, so pointers to it dangle afterwards. The packed flag has to be read from
// it before the reset.
void detach(fl_image *img) {
  auto *z = static_cast<fl_zoom *>(img->resampling.get());
  if (z && z->had_packed) img->image_flags |= FL_IMG_PACKED;
  img->resampling.reset();
}

}  // namespace

fl_zoom::~fl_zoom() {
  release_loaded(this);
}

void fl_zoom::get_size(int *width, int *height) {
  if (width) *width = dest_w;
  if (height) *height = dest_h;
}

int fl_zoom::get_row(uint8_t **colour, uint8_t **depth) {
  if (!source) {
    if (colour) *colour = nullptr;
    if (depth) *depth = nullptr;
    return fl_set_error(FL_ZOOM_NO_INPUT);
  }
  return active_x && active_y ? filtered_row(this, colour, depth) : nearest_row(this, colour, depth);
}

int fl_zoom_get_row(fl_zoom *zoom, uint8_t **colour, uint8_t **depth) {
  if (!zoom) return fl_set_error(FL_ZOOM_NO_INPUT);
  return zoom->get_row(colour, depth);
}

fl_zoom *fl_zoom_of(fl_image *img) {
  return img ? dynamic_cast<fl_zoom *>(img->resampling.get()) : nullptr;
}

// An attached resampler is owned by its image and must go through detach; deleting it directly
// would leave the image to free it again.
void fl_zoom_free(fl_zoom *zoom) {
  if (!zoom) return;
  if (zoom->source && zoom->source->resampling.get() == zoom) {
    detach(zoom->source);
    return;
  }
  delete zoom;
}

// Null or an empty name brings back "auto". Existing resamplers keep the name they copied when
// made.
void fl_zoom_set_default(const char *name) {
  default_filter() = name ? name : "";
}

int fl_zoom_attach(fl_image *img, const char *filter, int width, int height, float blur_x, float blur_y,
                   float phase_x, float phase_y) {
  if (!img) return fl_set_error(FL_BAD_CALL);
  if (!(img->image_flags & FL_IMG_READING)) return fl_set_error(FL_BAD_MODE);
  if (int e = fl_image_header(img)) return e;
  auto *z = fl_zoom_of(img);
  if (!z && !filter && width == int(img->header.width) && height == int(img->header.height) && blur_x == 0 &&
      blur_y == 0 && phase_x == 0.5f && phase_y == 0.5f)
    return 0;
  // The final return reads the current error, so an old one must not linger. A filter that fails
  // to load can thus be reported while the box kernel stands in and the resampler stays attached.
  fl_set_error(0);
  // Detaching first also gives the packed flag back, so the new resampler records the image's own
  // setting. A null filter keeps the present one.
  if (z && filter && z->filter != filter) {
    detach(img);
    z = nullptr;
  }
  if (!z) {
    auto made = make_zoom(filter);
    made->source = img;
    made->had_packed = img->image_flags & FL_IMG_PACKED;
    z = made.get();
    img->resampling = std::move(made);
  }
  img->image_flags &= ~FL_IMG_PACKED;
  if (blur_x != z->blur_x || blur_y != z->blur_y) z->valid = false;
  z->blur_x = blur_x;
  z->blur_y = blur_y;
  // The negated test also catches NaN. Phases stay strictly between 0 and 1, so 0 becomes 0.000001
  // and 1 becomes 0.999999, and source positions stay inside the image.
  auto clamp_phase = [](float p) { return !(p > 0) ? 0.000001f : p >= 1 ? 0.999999f : p; };
  phase_x = clamp_phase(phase_x);
  phase_y = clamp_phase(phase_y);
  if (phase_x != z->phase_x || phase_y != z->phase_y) z->valid = false;
  z->phase_x = phase_x;
  z->phase_y = phase_y;
  int mode = (img->image_flags & FL_IMG_DEEP) ? 3 : (img->image_flags & FL_IMG_DOUBLE) ? 2 : 0;
  int e = set_up(z, mode, int(img->header.width), int(img->header.height), width, height);
  // With nothing to resample, or after a failed set-up, the image goes back to its own rows; `z`
  // is gone from here on.
  if (e || z->identity) detach(img);
  return fl_get_error();
}
