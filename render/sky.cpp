// Sky lookups: the background colour, or the environment picture in the ray's direction averaged over its
// cone.
#include "sky.h"

#include <algorithm>
#include <cmath>

namespace krender {

void environment_uv(vec3 d, double &u, double &v) {
  // 0 - z: straight up or down is the middle too. Latitude from atan2, which needs no unit direction.
  u = 0.5 + std::atan2(d.x, 0.0 - d.z) / (2 * M_PI);
  v = 0.5 + std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)) / M_PI;
}

vec3 sky::seen(const ray &r) const {
  if (!environment) return background;
  double u, v;
  environment_uv(r.direction, u, v);
  uv_footprint f;
  if (filter) {
    // The cone's angle spans this much of the picture; a turn around narrows towards the poles.
    const vec3 &d = r.direction;
    double around = std::max(std::sqrt((d.x * d.x + d.z * d.z) / dot(d, d)), 1e-3);
    f.ua = std::min(1.0, r.cone_spread / (2 * M_PI * around));
    f.vb = r.cone_spread / M_PI;
  }
  return environment->filtered(u, v, f, wrap_mode::clamp);
}

}  // namespace krender
