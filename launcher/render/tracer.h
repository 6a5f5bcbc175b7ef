// Ray casting against the world and shading: lights with shadows, specular highlights, reflections.
#pragma once

#include "world.h"

namespace krender {

struct hit_record {
  double distance = 0;
  vec3 point, normal;
  int material = 0;
  double u = 0, v = 0;
};

struct trace_options {
  bool shadows = true;      // shadow rays for lights that cast shadows
  int shadow_level = 2;     // deepest reflection level at which shadows are still traced
  bool reflections = true;  // reflection rays (ray tracing on)
  int reflection_limit = 2;
};

// The nearest surface along the ray between min and max distance.
bool intersect(const world &w, const ray &r, double min_distance, double max_distance, hit_record &hit);
// Whether anything lies along the ray before the distance.
bool occluded(const world &w, const ray &r, double max_distance);

// The colour seen along the ray; depth counts reflections so far. Rays that hit nothing see black.
vec3 trace(const world &w, const ray &r, const trace_options &options, int depth = 0);
// The shaded colour of a surface point that the ray hit.
vec3 shade(const world &w, const ray &r, const hit_record &hit, const trace_options &options, int depth);

}  // namespace krender
