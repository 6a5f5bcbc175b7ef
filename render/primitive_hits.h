// Where a ray meets a sphere, a box or a triangle, in double precision: the tests both the reference tracer
// and the direct casting of small worlds use.
#pragma once

#include <cmath>
#include <limits>
#include <utility>

#include "vec3.h"

namespace krender {

// The nearer crossing of the sphere between lo and hi.
inline bool hit_sphere(vec3 centre, double radius, vec3 origin, vec3 direction, double lo, double hi,
                       double &t) {
  vec3 oc = origin - centre;
  double b = dot(oc, direction), c = dot(oc, oc) - radius * radius;
  double disc = b * b - c;
  if (disc < 0) return false;
  double root = std::sqrt(disc);
  for (double candidate : {-b - root, -b + root})
    if (candidate > lo && candidate < hi) return t = candidate, true;
  return false;
}

// Slab test; axis receives the axis of the face hit and inside whether the ray leaves the box there.
inline bool hit_box(vec3 low, vec3 high, vec3 origin, vec3 direction, double lo, double hi, double &t,
                    int *axis = nullptr, bool *inside = nullptr) {
  double t0 = -std::numeric_limits<double>::infinity(), t1 = std::numeric_limits<double>::infinity();
  int near_axis = 0, far_axis = 0;
  for (int i = 0; i < 3; ++i) {
    double o = component(origin, i), d = component(direction, i);
    double a = component(low, i), b = component(high, i);
    if (std::fabs(d) < 1e-12) {
      if (o < a || o > b) return false;
      continue;
    }
    double ta = (a - o) / d, tb = (b - o) / d;
    if (ta > tb) std::swap(ta, tb);
    if (ta > t0) t0 = ta, near_axis = i;
    if (tb < t1) t1 = tb, far_axis = i;
    if (t0 > t1) return false;
  }
  if (t0 > lo && t0 < hi) {
    t = t0;
    if (axis) *axis = near_axis, *inside = false;
    return true;
  }
  if (t1 > lo && t1 < hi) {
    t = t1;
    if (axis) *axis = far_axis, *inside = true;
    return true;
  }
  return false;
}

// Moller-Trumbore: the triangle a, a + edge1, a + edge2; u and v weigh the second and third corners.
inline bool hit_triangle(vec3 a, vec3 edge1, vec3 edge2, vec3 origin, vec3 direction, double lo, double hi,
                         double &t, double &u, double &v) {
  vec3 p = cross(direction, edge2);
  double det = dot(edge1, p);
  if (std::fabs(det) < 1e-300) return false;
  double inv = 1 / det;
  vec3 s = origin - a;
  u = dot(s, p) * inv;
  if (u < 0 || u > 1) return false;
  vec3 q = cross(s, edge1);
  v = dot(direction, q) * inv;
  if (v < 0 || u + v > 1) return false;
  double candidate = dot(edge2, q) * inv;
  if (candidate <= lo || candidate >= hi) return false;
  return t = candidate, true;
}

}  // namespace krender
