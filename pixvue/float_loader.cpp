// Float pictures (OpenEXR) into the display buffers as halves, and their depth as floats: read through the
// library's float rows, shrunk as tiles are, so that values above 1 and below 0 reach the display transform.
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "colour_view.h"
#include "file_open.h"
#include "flib/access.h"
#include "flib/error.h"
#include "flib/exr.h"
#include "flib/image.h"
#include "load_session.h"
#include "reader_codes.h"
#include "viewer_state.h"

namespace {

struct image_closer {
  void operator()(fl_image *img) const { fl_image_close(img); }
};

// Every `stride`-th RGBA pixel of a float row as halves (rounded to nearest even, as Imath does): with the
// processor's conversion instructions where it has them, since this runs for every pixel of every frame.
#if defined(__x86_64__)
__attribute__((target("f16c"))) void to_halves_f16c(const float *in, int stride, uint16_t *out, int n) {
  for (int x = 0; x < n; x++) {
    __m128i h = _mm_cvtps_ph(_mm_loadu_ps(in + size_t(x) * size_t(stride) * 4), _MM_FROUND_TO_NEAREST_INT);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + size_t(x) * 4), h);
  }
}
#endif

#if defined(__x86_64__)
// The conversion instructions need the processor's F16C and the system's keeping of AVX state (which "avx"
// tells); asked through CPUID, since not every compiler knows "f16c" as a feature name.
bool has_f16c() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __builtin_cpu_supports("avx") && __get_cpuid(1, &a, &b, &c, &d) && (c & bit_F16C);
}
#endif

void to_halves(const float *in, int stride, uint16_t *out, int n) {
#if defined(__x86_64__)
  static const bool f16c = has_f16c();
  if (f16c) return to_halves_f16c(in, stride, out, n);
#endif
  for (int x = 0; x < n; x++)
    for (int c = 0; c < 4; c++)
      out[size_t(x) * 4 + size_t(c)] = half_from_float(in[size_t(x) * size_t(stride) * 4 + size_t(c)]);
}

// Depth stays float; a depth that is no number (NaN, an infinite background) counts as none, as 0 does.
void store_depth(const float *in, int stride, float *z, int n) {
  for (int x = 0; x < n; x++) {
    float v = in[size_t(x) * size_t(stride)];
    z[x] = std::isfinite(v) ? v : 0.0f;
  }
}

}  // namespace

int load_float_picture(open_input &in, load_session &s, std::string &failure) {
  // The library opens the file by the path found; the descriptor only told what it is.
  if (in.fd >= 0) close(in.fd);
  in.fd = -1;
  std::unique_ptr<fl_image, image_closer> img(fl_image_open(in.path.c_str(), "r"));
  int w = 0, h = 0;
  if (!img || fl_image_get_size(img.get(), &w, &h) != 0 || w <= 0 || h <= 0) {
    failure = fl_error_text(fl_get_error());
    return RC_BAD_HEADER;
  }
  const fl_colour_note *says = fl_image_colour_note(img.get());
  pv.file_colour_space = says ? says->space : std::string();
  pv.file_chromaticities = says ? says->chromaticities : std::vector<float>();
  int channels = fl_image_get_channels(img.get());
  pv.header = image_header{};
  pv.header.width = uint32_t(w);
  pv.header.height = uint32_t(h);
  bool has_depth = channels > 0 && (channels & FL_CH_DEPTH);
  pv.header.flags = uint32_t(HDR_COLOUR) |
                    ((channels > 0 && (channels & FL_CH_ALPHA)) ? uint32_t(HDR_ALPHA) : 0u) |
                    (has_depth ? uint32_t(HDR_ZBUF) : 0u);
  pv.header.bytes_minus_one = 1;
  pv.header_seen = true;
  pv.form_count = 1;
  pv.tiles_kept = false;
  pv.tiles_listed = 0;
  pv.straight = false;  // OpenEXR holds associated colour by definition
  s.pictured = true;
  if (pv.verbose && !pv.reload_mode)
    std::printf("%dx%d Color, OpenEXR %s, %s Mask\n", w, h,
                fl_image_is_float(img.get()) == 32 ? "float" : "half",
                (pv.header.flags & HDR_ALPHA) ? "with" : "without");
  size_display(s);
  int dw = pv.display_width, dh = pv.display_height, shrink = std::max(1, pv.current_shrink);
  pv.colour.reset();
  pv.colour_capacity = 0;
  pv.half.reset(static_cast<uint16_t *>(std::calloc(size_t(dw) * size_t(dh), 4 * sizeof(uint16_t))));
  if (!pv.half) return RC_NO_MEMORY;
  pv.depth.reset();
  pv.depth_capacity = 0;
  if (has_depth && pv.load_z) {
    pv.depth.reset(static_cast<float *>(std::calloc(size_t(dw) * size_t(dh), sizeof(float))));
    if (!pv.depth) return RC_NO_MEMORY;
    pv.depth_capacity = size_t(dw) * size_t(dh);
  }
  // Rows come bottom first; every shrink-th row and pixel is kept, as for tiles.
  int rows_needed = std::min(h, dh * shrink);
  int kept = std::min(dw, (w + shrink - 1) / shrink);
  if (fl_image_has_half_rows(img.get())) {
    // Halves in the file go to the cache as they are, straight into its rows: no float on the way.
    std::vector<uint16_t> wide(size_t(w + shrink - 1) / size_t(shrink) * 4);
    std::vector<float> zrow(pv.depth ? wide.size() / 4 : 0);
    for (int y = 0; y < rows_needed; y++) {
      bool keep = y % shrink == 0;
      uint16_t *out = pv.half.get() + size_t(y / shrink) * size_t(dw) * 4;
      // A row as wide as the buffer is written in place; a wider one (a frame larger than the first)
      // is cut to the buffer's width.
      bool in_place = (w + shrink - 1) / shrink <= dw;
      uint16_t *to = !keep ? nullptr : in_place ? out : wide.data();
      if (fl_image_read_row_half(img.get(), to, keep && pv.depth ? zrow.data() : nullptr, shrink) != 0) {
        failure = fl_error_text(fl_get_error());
        return RC_PARTIAL;
      }
      if (!keep) continue;
      if (!in_place) std::copy_n(wide.data(), size_t(kept) * 4, out);
      if (pv.depth) store_depth(zrow.data(), 1, pv.depth.get() + size_t(y / shrink) * size_t(dw), kept);
    }
    return 0;
  }
  std::vector<float> row(size_t(w) * 4), zrow(pv.depth ? size_t(w) : 0);
  for (int y = 0; y < rows_needed; y++) {
    if (fl_image_read_row_float(img.get(), row.data(), pv.depth ? zrow.data() : nullptr) != 0) {
      failure = fl_error_text(fl_get_error());
      return RC_PARTIAL;
    }
    if (y % shrink) continue;
    uint16_t *out = pv.half.get() + size_t(y / shrink) * size_t(dw) * 4;
    to_halves(row.data(), shrink, out, kept);
    if (pv.depth) store_depth(zrow.data(), shrink, pv.depth.get() + size_t(y / shrink) * size_t(dw), kept);
  }
  return 0;
}
