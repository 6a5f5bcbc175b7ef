// Ray casting against the world and shading: lights with shadows, specular highlights, reflections.
#pragma once

#include "sky.h"
#include "world.h"

namespace krender {

struct hit_record {
  double distance = 0;
  vec3 point, normal;
  int material = 0;
  double u = 0, v = 0;
  vec3 grad_u, grad_v;    // how u and v change per unit of distance along the surface (0: unknown)
  double curvature = 0;   // 1 / radius of a curved surface, 0 where flat
  vec3 geometric;         // the surface's own normal where it differs from the shading one (0: the same)
  // Where rays towards lights start: off a smooth-shaded mesh, the point lifted onto the curved surface its
  // normals describe, so that its flat facets do not shadow themselves; else the point.
  vec3 light_start;
  bool lifted = false;
  double error = 0;       // how far the point may lie off the true surface (rounding of the casting)
};

struct trace_options {
  bool shadows = true;      // shadow rays for lights that cast shadows
  int shadow_level = 2;     // deepest reflection level at which shadows are still traced
  bool reflections = true;  // reflection rays (ray tracing on)
  int reflection_limit = 2;
  bool texture_filter = true;  // textures averaged over each ray's footprint; off: the nearest texel
  const sky *backdrop = nullptr;  // what rays that leave the scene see; null: black
};

// The nearest surface along the ray between min and max distance.
bool intersect(const world &w, const ray &r, double min_distance, double max_distance, hit_record &hit);
// Whether anything lies along the ray before the distance.
bool occluded(const world &w, const ray &r, double max_distance);

// The colour seen along the ray; depth counts reflections so far. Rays that hit nothing see the sky.
vec3 trace(const world &w, const ray &r, const trace_options &options, int depth = 0);
// The shaded colour of a surface point that the ray hit.
vec3 shade(const world &w, const ray &r, const hit_record &hit, const trace_options &options, int depth);

}  // namespace krender
