// Texture coordinates of surfaces without their own: planar projection along the normal, and box faces.
#pragma once

#include <cmath>

#include "vec3.h"

namespace krender {

// (u, v) of a point projected on the plane across the normal, in units of scale.
inline void planar_uv(vec3 p, vec3 normal, double scale, double &u, double &v) {
  vec3 helper = std::fabs(normal.y) < 0.9 ? vec3{0, 1, 0} : vec3{1, 0, 0};
  vec3 tu = normalize(cross(helper, normal)), tv = cross(normal, tu);
  u = dot(p, tu) / scale;
  v = dot(p, tv) / scale;
}

// (u, v) across the face of a box whose normal lies along the axis: 0..1 over the face.
inline void box_uv(vec3 low, vec3 high, vec3 point, int axis, double &u, double &v) {
  vec3 size = high - low, rel = point - low;
  int ua = (axis + 1) % 3, va = (axis + 2) % 3;
  u = component(size, ua) > 0 ? component(rel, ua) / component(size, ua) : 0;
  v = component(size, va) > 0 ? component(rel, va) / component(size, va) : 0;
}

}  // namespace krender
