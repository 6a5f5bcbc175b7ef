// Ray cone footprints on surfaces, in texture coordinates.
#include "footprint.h"

#include <algorithm>

namespace krender {

uv_footprint surface_footprint(vec3 direction, vec3 normal, vec3 grad_u, vec3 grad_v, double width) {
  uv_footprint f;
  if (!(width > 0)) return f;
  double along = dot(direction, normal);
  vec3 slant = direction - normal * along;
  vec3 long_axis = normalize(slant);
  if (length(long_axis) == 0) {
    // Head on: any direction in the surface will do.
    vec3 helper = std::fabs(normal.y) < 0.9 ? vec3{0, 1, 0} : vec3{1, 0, 0};
    long_axis = normalize(cross(helper, normal));
  }
  vec3 short_axis = normalize(cross(normal, long_axis));
  // A grazing view stretches the footprint; past 1000:1 it only needs to be very long.
  long_axis = long_axis * (width / std::max(std::fabs(along), 1e-3));
  short_axis = short_axis * width;
  f.ua = dot(grad_u, long_axis);
  f.va = dot(grad_v, long_axis);
  f.ub = dot(grad_u, short_axis);
  f.vb = dot(grad_v, short_axis);
  return f;
}

void share_centre_uv(const ray &r, vec3 point, vec3 normal, vec3 grad_u, vec3 grad_v, double width, double &u,
                     double &v) {
  double facing = dot(r.share_centre, normal);
  if (std::fabs(facing) < 1e-9 || !(width > 0)) return;
  double t = dot(point - r.origin, normal) / facing;
  if (!(t > 0)) return;
  vec3 shift = r.origin + r.share_centre * t - point;
  // A share reaches about its cone's width across, stretched by the slant; further is another surface's.
  double reach = 2 * width / std::max(std::fabs(dot(r.direction, normal)), 1e-3);
  if (length(shift) > reach) return;
  u += dot(grad_u, shift);
  v += dot(grad_v, shift);
}

}  // namespace krender
