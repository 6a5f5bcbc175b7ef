// Intersection of rays with spheres, planes, boxes and triangles; Blinn-Phong shading with shadow and
// reflection rays.
#include "tracer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "embree_accel.h"
#include "footprint.h"
#include "primitive_hits.h"
#include "surface_coords.h"

namespace krender {
namespace {

constexpr double epsilon = 1e-6;
constexpr double offset = 1e-4;  // start of secondary rays off the surface, against self-shadowing

bool hit_plane(const plane_prim &p, const ray &r, double lo, double hi, double &t) {
  double denom = dot(p.normal, r.direction);
  if (std::fabs(denom) < epsilon) return false;
  // The direction has unit length, so this quotient is a distance: from 2 above a floor, looking
  // straight down, denom is -1 and the offset along the normal is -2, giving 2. Both limits are
  // excluded, and t is written only on a hit.
  double candidate = dot(p.point - r.origin, p.normal) / denom;
  if (candidate <= lo || candidate >= hi) return false;
  return t = candidate, true;
}

}  // namespace

namespace {

// The nearest hit, or with `any` the first one met (enough for shadow rays).
bool find_hit(const world &w, const ray &r, double lo, double hi, hit_record &hit, bool any) {
  bool found = false;
  double t;
  // A nearer surface: it becomes the hit and the new far limit.
  auto take = [&](double distance, int material) {
    // Later tests in this search get the lowered hi, so after a hit at 5 a plane at 7 is refused
    // and the last hit taken is the nearest.
    hi = distance;
    found = true;
    hit.distance = distance;
    hit.point = r.origin + r.direction * distance;
    hit.material = material;
  };
  for (const sphere_prim &s : w.spheres)
    if (hit_sphere(s.centre, s.radius, r.origin, r.direction, lo, hi, t)) {
      take(t, s.material);
      if (any) return true;
      sphere_surface(s, hit);
    }
  for (const plane_prim &p : w.planes)
    if (hit_plane(p, r, lo, hi, t)) {
      take(t, p.material);
      if (any) return true;
      plane_surface(p, hit);
    }
  for (const box_prim &b : w.boxes) {
    int axis;
    bool inside;
    if (hit_box(b.low, b.high, r.origin, r.direction, lo, hi, t, &axis, &inside)) {
      take(t, b.material);
      if (any) return true;
      vec3 n{};
      // A ray moving towards +x that enters the box has d > 0 and gets -1, the low face's normal;
      // one leaving it gets +1, the high face's.
      double d = component(r.direction, axis);
      // The face's outward normal: against the ray when entering, along it when leaving.
      double sign = inside ? (d > 0 ? 1 : -1) : (d > 0 ? -1 : 1);
      (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = sign;
      hit.normal = n;
      box_uv(b.low, b.high, axis, hit);
    }
  }
  for (const mesh_prim &m : w.meshes) {
    double tb;
    // The lower limit is minus infinity, not lo, because a ray may start within the bounds, where
    // it entered them behind its origin; that must not rule the mesh out. hi is the nearest hit so
    // far, so meshes that begin beyond it are skipped.
    if (!hit_box(m.low, m.high, r.origin, r.direction, -std::numeric_limits<double>::infinity(), hi, tb)) continue;
    for (int i = m.first; i < m.first + m.count; ++i) {
      const triangle_prim &tri = w.triangles[i];
      double u, v;
      if (hit_triangle(tri.a, tri.edge1, tri.edge2, r.origin, r.direction, lo, hi, t, u, v)) {
        take(t, tri.material);
        if (any) return true;
        hit.normal = tri.normal;
        planar_uv(hit.point, tri.normal, 1, hit);
      }
    }
  }
  return found;
}

}  // namespace

bool intersect(const world &w, const ray &r, double lo, double hi, hit_record &hit) {
  // Without an accelerator, meshes are found only if build_world was asked for reference
  // triangles: find_hit reads w.meshes and does not look at w.mesh_refs.
  if (w.accel) return w.accel->intersect(r, lo, hi, hit);
  return find_hit(w, r, lo, hi, hit, false);
}

bool occluded(const world &w, const ray &r, double max_distance) {
  if (w.accel) return w.accel->occluded(r, offset, max_distance);
  hit_record ignored;
  return find_hit(w, r, offset, max_distance, ignored, true);
}

vec3 shade(const world &w, const ray &r, const hit_record &hit, const trace_options &o, int depth) {
  // The cast turns a negative index into a huge one, so any index out of range falls back to
  // material 0, which must therefore exist.
  const material_data &m = w.materials[size_t(hit.material) < w.materials.size() ? hit.material : 0];
  vec3 base = m.colour;
  double width = cone_width_at(r, hit.distance);
  if (m.tex && !o.texture_filter) {
    base = base * m.tex->sample(hit.u, hit.v);
  } else if (m.tex) {
    double u = hit.u, v = hit.v;
    share_centre_uv(r, hit.point, hit.normal, hit.grad_u, hit.grad_v, width, u, v);
    base = base *
           m.tex->filtered(u, v, surface_footprint(r.direction, hit.normal, hit.grad_u, hit.grad_v, width));
  }
  // Both sides of a surface are seen: its normals turn towards the side the ray came from, the geometric
  // one deciding which side that is.
  vec3 ng = length(hit.geometric) > 0 ? hit.geometric : hit.normal;
  if (dot(ng, r.direction) > 0) ng = -ng;
  // The shading normal follows ng, not the ray. A floor with normal (0, 1, 0) seen from below,
  // along (0, 1, 0), gives ng = (0, -1, 0), and n turns with it.
  vec3 n = dot(hit.normal, ng) < 0 ? -hit.normal : hit.normal;
  // Secondary rays start off the surface by more than the point's rounding.
  double lift = offset + 16 * hit.error;
  // The shift goes along ng because a smooth shading normal may lean below the flat facet. An
  // error of 0 gives a lift of 0.0001, an error of 0.001 gives 0.0161.
  vec3 start = hit.point + ng * lift;
  vec3 light_start = hit.lifted ? hit.light_start + ng * lift : start;
  vec3 colour = base * m.ambient;
  for (const light_data &l : w.lights) {
    vec3 to_light;
    double distance;
    vec3 arriving = l.colour;
    if (l.directional) {
      to_light = -l.direction;
      distance = std::numeric_limits<double>::infinity();
    } else {
      vec3 d = l.position - hit.point;
      distance = length(d);
      if (distance < epsilon) continue;
      to_light = d * (1 / distance);
      if (l.decay > 0) arriving = arriving * (1 / std::pow(distance, l.decay));
    }
    double ndl = dot(n, to_light);
    if (ndl <= 0) continue;
    if (l.shadows && o.shadows && depth <= o.shadow_level) {
      ray towards{light_start, to_light};
      double reach = distance;
      if (!l.directional && hit.lifted) {
        // From the lifted start a point light lies in another direction and at another distance,
        // so both are measured again; a directional light keeps its direction and infinite reach.
        vec3 d = l.position - light_start;
        reach = length(d);
        towards.direction = d * (1 / reach);
      }
      if (occluded(w, towards, reach)) continue;
    }
    colour += base * arriving * (m.diffuse * ndl);
    vec3 half = normalize(to_light - r.direction);
    double spec = std::max(0.0, dot(n, half));
    if (m.specular > 0 && spec > 0) colour += arriving * (m.specular * std::pow(spec, m.shininess));
  }
  // Here the limit is excluded: with 2, surfaces at depths 0 and 1 send reflections and the one at
  // depth 2 does not, which ends the recursion between trace and shade.
  if (o.reflections && m.reflectivity > 0 && depth < o.reflection_limit) {
    // Direction (0.6, -0.8, 0) on a floor with n = (0, 1, 0) has a dot product of -0.8 and leaves
    // as (0.6, 0.8, 0).
    vec3 reflected = normalize(r.direction - n * (2 * dot(r.direction, n)));
    vec3 seen = trace(w, {start, reflected, width, reflected_spread(r, width, hit.curvature)}, o, depth + 1);
    colour = colour * (1 - m.reflectivity) + seen * m.reflectivity;
  }
  return colour;
}

vec3 trace(const world &w, const ray &r, const trace_options &o, int depth) {
  hit_record hit;
  if (!intersect(w, r, offset, std::numeric_limits<double>::infinity(), hit))
    return o.backdrop ? o.backdrop->seen(r) : vec3{};
  return shade(w, r, hit, o, depth);
}

}  // namespace krender
