// Image textures: pictures read through flib (any format the access layer opens), held at the precision they
// came in (values above 1 of float pictures kept), and sampled by (u, v).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mip_map.h"
#include "vec3.h"

namespace krender {

struct texture {
  int width = 0, height = 0;
  image_level texels;             // the picture, at its file's precision
  std::vector<image_level> mips;  // the smaller levels, half the size each; empty: not built
  // The colour of the texel at (u, v) (point sampling), both wrapping around; v = 0 is the bottom row.
  vec3 sample(double u, double v) const;
  // Memory the picture and its mip-map hold.
  size_t bytes() const;
  // The average colour over the footprint around (u, v), from the mip-map (built by build_mips).
  vec3 filtered(double u, double v, const uv_footprint &footprint, wrap_mode v_wrap = wrap_mode::repeat) const {
    return filtered_lookup(*this, u, v, footprint, v_wrap);
  }
  void build_mips() { mips = build_mip_levels(texels); }
};

// Reads an image file into a texture; null with a message when it cannot be read.
std::unique_ptr<texture> load_texture(const std::string &path, std::string &error);

// The textures of one render, each file read once.
class texture_cache {
 public:
  texture_cache() = default;
  // Relative names not found from the current directory are looked up in these directories in turn.
  explicit texture_cache(std::vector<std::string> dirs) : dirs_(std::move(dirs)) {}
  // The texture of the file, or null when it could not be read (the message is kept in errors).
  const texture *get(const std::string &path);
  const std::vector<std::string> &errors() const { return errors_; }
  // Memory the textures read so far hold.
  size_t bytes() const;

 private:
  std::map<std::string, std::unique_ptr<texture>> loaded_;
  std::vector<std::string> errors_;
  std::vector<std::string> dirs_;
};

}  // namespace krender
