// Ray footprints: the cone a camera sample stands for, how it grows along a ray and off a curved mirror, and
// the area it covers in a surface's texture coordinates.
#pragma once

#include "mip_map.h"
#include "vec3.h"

namespace krender {

// The cone's width where a ray of it meets something at the distance.
inline double cone_width_at(const ray &r, double distance) {
  return r.cone_width + r.cone_spread * distance;
}

// The footprint of a cone of the width arriving along the direction at a surface with the normal, where u
// and v change by grad_u and grad_v per unit of distance: a circle across the ray, stretched along the
// surface by the slant of the view.
uv_footprint surface_footprint(vec3 direction, vec3 normal, vec3 grad_u, vec3 grad_v, double width);

// Where in (u, v) the lookup for the ray's share of the pixel is centred: the hit's (u, v) moved to where
// the ray through the share's centre meets the surface's tangent plane. Unchanged for rays without a share
// centre, or when that ray misses the plane or lands further off than the footprint reaches.
void share_centre_uv(const ray &r, vec3 point, vec3 normal, vec3 grad_u, vec3 grad_v, double width, double &u,
                     double &v);

// The spread of a cone reflected off a surface of the curvature where it was the width across.
inline double reflected_spread(const ray &r, double width, double curvature) {
  return r.cone_spread + 2 * curvature * width;
}

}  // namespace krender
