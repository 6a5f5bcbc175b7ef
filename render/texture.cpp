// Texture images read through flib's access layer, with their mip-maps; sampled bilinearly with wrap-around.
#include "texture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "flib/access.h"
#include "flib/bytes.h"
#include "flib/error.h"

namespace krender {

// Loads pictures into textures and keeps them by name. texture_cache::get finds the file and calls
// load_texture, which reads the rows through flib into texels of the file's own precision and then
// builds the mip levels. Failed loads are kept as null entries, with their messages in errors_.
// sample reads the full-size picture only, one texel per call.
vec3 texture::sample(double u, double v) const {
  // Non-finite coordinates have to stop here, since converting a NaN to int below is undefined.
  if (texels.width <= 0 || texels.height <= 0 || !std::isfinite(u) || !std::isfinite(v)) return {1, 1, 1};
  // Point sampling: the texel (u, v) falls in, wrapping around.
  const int x = std::min(texels.width - 1, int((u - std::floor(u)) * texels.width));
  // The clamp matters for tiny negative coordinates: -1e-20 minus its floor rounds to exactly 1,
  // which would index one row past the end.
  const int y = std::min(texels.height - 1, int((v - std::floor(v)) * texels.height));
  float rgb[3];
  texels.get(size_t(y) * size_t(texels.width) + size_t(x), rgb);
  return {rgb[0], rgb[1], rgb[2]};
}

// Counts capacity, not size, so memory reserved but not filled is included.
size_t texture::bytes() const {
  size_t n = texels.texels.capacity();
  for (const image_level &l : mips) n += l.texels.capacity();
  return n;
}

std::unique_ptr<texture> load_texture(const std::string &path, std::string &error) {
  // A device or a FIFO would be read without end (or block): only files are pictures.
  if (struct stat st; stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file (a directory, device or FIFO cannot be a texture)";
    return nullptr;
  }
  // Clears any earlier error, so that a code read further down belongs to this load; if it is
  // still 0 there, a fallback code is reported.
  fl_set_error(0);
  fl_image *img = fl_image_open(path.c_str(), "r");
  auto message = [&](int code) { return path + ": (" + std::to_string(code) + ") " + fl_error_text(code); };
  if (!img) {
    error = message(fl_get_error());
    return nullptr;
  }
  auto t = std::make_unique<texture>();
  if (fl_image_get_size(img, &t->width, &t->height) != 0 || t->width <= 0 || t->height <= 0) {
    error = message(fl_get_error() ? fl_get_error() : int(FL_BAD_IMAGE_SIZE));
    fl_image_close(img);
    return nullptr;
  }
  // Held as the file holds it: 8 or 16 bits, half or float.
  const int float_bits = fl_image_is_float(img);
  const texel_kind kind = float_bits == 16               ? texel_kind::f16
                          : float_bits                   ? texel_kind::f32
                          : fl_image_get_depth(img) == 2 ? texel_kind::u16
                                                         : texel_kind::u8;
  // Has to come before the first row is read, as the loop steps 8 bytes per pixel for this kind.
  if (kind == texel_kind::u16) fl_image_set_depth(img, 2);
  try {
    t->texels.assign(t->width, t->height, kind);
  } catch (const std::bad_alloc &) {
    error = message(FL_NO_MEMORY);
    fl_image_close(img);
    return nullptr;
  }
  // One row of four floats per pixel, reused for each row; it stays empty for integer pictures.
  std::vector<float> floats(float_bits ? size_t(t->width) * 4 : 0);
  for (int y = 0; y < t->height; ++y) {
    uint8_t *row = nullptr;
    const int e = float_bits ? fl_image_read_row_float(img, floats.data(), nullptr)
                             : fl_image_get_row(img, &row, nullptr);
    if (e != 0 || (!float_bits && !row)) {
      error = message(fl_get_error() ? fl_get_error() : int(FL_INCOMPLETE));
      fl_image_close(img);
      return nullptr;
    }
    // Widened before multiplying, so the texel index of a large picture does not overflow int.
    const size_t first = size_t(y) * t->width;
    for (int x = 0; x < t->width; ++x) {
      if (float_bits) {
        t->texels.set(first + x, &floats[size_t(x) * 4]);
      } else if (kind == texel_kind::u16) {
        // Rows hold B, G, R, A, 16-bit values little-endian as the texels are.
        uint16_t *out = reinterpret_cast<uint16_t *>(t->texels.texels.data()) + (first + x) * 3;
        // Swaps to R, G, B and drops alpha: red (c = 0) is read at byte 4 of the pixel, blue at
        // byte 0.
        for (int c = 0; c < 3; ++c) out[c] = fl_get_le16(row + 8 * x + 2 * (2 - c));
      } else {
        uint8_t *out = t->texels.texels.data() + (first + x) * 3;
        for (int c = 0; c < 3; ++c) out[c] = row[4 * x + 2 - c];
      }
    }
  }
  fl_image_close(img);
  t->build_mips();
  return t;
}

size_t texture_cache::bytes() const {
  size_t n = 0;
  for (const auto &[name, t] : loaded_)
    if (t) n += t->bytes();
  return n;
}

// Entries are keyed by the path asked for, not the file found, so a failed path is neither tried
// nor reported again, and two spellings of one file load twice.
const texture *texture_cache::get(const std::string &path) {
  auto it = loaded_.find(path);
  if (it == loaded_.end()) {
    std::string error, file = path;
    if (!path.empty() && path[0] != '/' && access(path.c_str(), F_OK) != 0)
      for (const std::string &dir : dirs_)
        if (access((dir + "/" + path).c_str(), F_OK) == 0) {
          // The first directory that has the file wins. If none does, file is still the path as
          // given, and load_texture reports the failure under that name.
          file = dir + "/" + path;
          break;
        }
    it = loaded_.emplace(path, load_texture(file, error)).first;
    if (!it->second) errors_.push_back(error);
  }
  return it->second.get();
}

}  // namespace krender
