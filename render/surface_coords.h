// Texture coordinates of surfaces and how they change along the surface (for texture footprints): spheres,
// planar projection along the normal, planes and box faces.
#pragma once

#include <algorithm>
#include <cmath>

#include "tracer.h"

namespace krender {

// (u, v) of a point projected on the plane across the normal, in units of scale.
inline void planar_uv(vec3 p, vec3 normal, double scale, hit_record &hit) {
  vec3 helper = std::fabs(normal.y) < 0.9 ? vec3{0, 1, 0} : vec3{1, 0, 0};
  vec3 tu = normalize(cross(helper, normal)), tv = cross(normal, tu);
  hit.u = dot(p, tu) / scale;
  hit.v = dot(p, tv) / scale;
  hit.grad_u = tu * (1 / scale);
  hit.grad_v = tv * (1 / scale);
  hit.curvature = 0;
}

// The gradient of a coordinate that runs from 0 to 1 over the size along the axis.
inline vec3 axis_gradient(int axis, double size) {
  vec3 g{};
  if (size > 0) (axis == 0 ? g.x : axis == 1 ? g.y : g.z) = 1 / size;
  return g;
}

// (u, v) across the face of a box whose normal lies along the axis: 0..1 over the face.
inline void box_uv(vec3 low, vec3 high, int axis, hit_record &hit) {
  vec3 size = high - low, rel = hit.point - low;
  int ua = (axis + 1) % 3, va = (axis + 2) % 3;
  hit.u = component(size, ua) > 0 ? component(rel, ua) / component(size, ua) : 0;
  hit.v = component(size, va) > 0 ? component(rel, va) / component(size, va) : 0;
  hit.grad_u = axis_gradient(ua, component(size, ua));
  hit.grad_v = axis_gradient(va, component(size, va));
  hit.curvature = 0;
}

// A sphere's surface at the hit point: its normal, latitude-longitude (u, v), how they change along the
// surface, and its curvature.
inline void sphere_surface(const sphere_prim &s, hit_record &hit) {
  vec3 n = normalize(hit.point - s.centre);
  hit.normal = n;
  hit.u = std::atan2(n.z, n.x) / (2 * M_PI) + 0.5;
  hit.v = 0.5 + std::asin(std::clamp(n.y, -1.0, 1.0)) / M_PI;
  double around = std::max(n.x * n.x + n.z * n.z, 1e-12);
  hit.grad_u = vec3{-n.z, 0, n.x} * (1 / (2 * M_PI * s.radius * around));
  hit.grad_v = (vec3{0, 1, 0} - n * n.y) * (1 / (M_PI * s.radius * std::sqrt(around)));
  hit.curvature = 1 / s.radius;
}

// A plane's surface at the hit point: its tangents give (u, v) in units of its scale.
inline void plane_surface(const plane_prim &p, hit_record &hit) {
  hit.normal = p.normal;
  vec3 d = hit.point - p.point;
  hit.u = dot(d, p.tangent_u) / p.uv_scale;
  hit.v = dot(d, p.tangent_v) / p.uv_scale;
  hit.grad_u = p.tangent_u * (1 / p.uv_scale);
  hit.grad_v = p.tangent_v * (1 / p.uv_scale);
  hit.curvature = 0;
}

}  // namespace krender
