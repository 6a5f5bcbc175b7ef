// Texture images read through flib's access layer, with their mip-maps; sampled bilinearly with wrap-around.
#include "texture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "flib/access.h"
#include "flib/error.h"

namespace krender {

vec3 texture::sample(double u, double v) const {
  if (width <= 0 || height <= 0 || !std::isfinite(u) || !std::isfinite(v)) return {1, 1, 1};
  // Point sampling: the texel (u, v) falls in, wrapping around.
  int x = std::min(width - 1, int((u - std::floor(u)) * width));
  int y = std::min(height - 1, int((v - std::floor(v)) * height));
  const float *p = &rgb[(size_t(y) * width + x) * 3];
  return {p[0], p[1], p[2]};
}

size_t texture::bytes() const {
  size_t n = rgb.capacity() * sizeof(float);
  for (const image_level &l : mips) n += l.rgb.capacity() * sizeof(float);
  return n;
}

std::unique_ptr<texture> load_texture(const std::string &path, std::string &error) {
  // A device or a FIFO would be read without end (or block): only files are pictures.
  if (struct stat st; stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    error = path + ": not a regular file (a directory, device or FIFO cannot be a texture)";
    return nullptr;
  }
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
  t->rgb.resize(size_t(t->width) * t->height * 3);
  for (int y = 0; y < t->height; ++y) {
    uint8_t *row = nullptr;
    if (fl_image_get_row(img, &row, nullptr) != 0 || !row) {
      error = message(fl_get_error() ? fl_get_error() : int(FL_INCOMPLETE));
      fl_image_close(img);
      return nullptr;
    }
    float *out = &t->rgb[size_t(y) * t->width * 3];
    for (int x = 0; x < t->width; ++x) {
      // Rows hold B, G, R, A.
      out[3 * x] = row[4 * x + 2] / 255.0f;
      out[3 * x + 1] = row[4 * x + 1] / 255.0f;
      out[3 * x + 2] = row[4 * x] / 255.0f;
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

const texture *texture_cache::get(const std::string &path) {
  auto it = loaded_.find(path);
  if (it == loaded_.end()) {
    std::string error, file = path;
    if (!path.empty() && path[0] != '/' && access(path.c_str(), F_OK) != 0)
      for (const std::string &dir : dirs_)
        if (access((dir + "/" + path).c_str(), F_OK) == 0) {
          file = dir + "/" + path;
          break;
        }
    it = loaded_.emplace(path, load_texture(file, error)).first;
    if (!it->second) errors_.push_back(error);
  }
  return it->second.get();
}

}  // namespace krender
