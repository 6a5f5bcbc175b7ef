// The scene at one moment, made ready for tracing: primitives, materials and lights in world space.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "scene_model.h"
#include "texture.h"
#include "vec3.h"

namespace krender {

struct material_data {
  vec3 colour{0.8, 0.8, 0.8};
  double diffuse = 0.8, specular = 0.3, shininess = 20, reflectivity = 0, ambient = 0.05;
  const texture *tex = nullptr;
};

struct sphere_prim {
  vec3 centre;
  double radius;
  int material;
};

struct plane_prim {
  vec3 point, normal, tangent_u, tangent_v;
  double uv_scale;
  int material;
};

struct box_prim {
  vec3 low, high;
  int material;
};

struct triangle_prim {
  vec3 a, edge1, edge2, normal;
  int material;
};

// A mesh's triangles with their bounds, so that rays missing the bounds skip them.
struct mesh_prim {
  vec3 low, high;
  int first, count;
};

// Where a mesh lies in the world: its own space scaled, turned (about x, then y, then z) and moved.
struct placement {
  double turn[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // rows of the rotation
  double scale = 1;
  vec3 offset;

  vec3 rotate(vec3 v) const {
    return {turn[0][0] * v.x + turn[0][1] * v.y + turn[0][2] * v.z,
            turn[1][0] * v.x + turn[1][1] * v.y + turn[1][2] * v.z,
            turn[2][0] * v.x + turn[2][1] * v.y + turn[2][2] * v.z};
  }
  vec3 point(vec3 p) const { return rotate(p) * scale + offset; }
  // A surface's normal (a mirroring scale turns it over with the surface).
  vec3 normal(vec3 n) const { return scale < 0 ? -rotate(n) : rotate(n); }
  // How a coordinate changes per unit of distance: distances grow with the scale.
  vec3 gradient(vec3 g) const { return rotate(g) * (1 / scale); }
};

// The placement of a mesh node at the time.
placement placement_of(const kscene::node &n, double time);

// A mesh of the scene placed in the world.
struct mesh_ref {
  const kscene::node *source;
  placement place;
  int material;
};

class embree_accel;

struct light_data {
  bool directional = false;
  vec3 position;   // point lights
  vec3 direction;  // directional lights: where the light travels (unit)
  vec3 colour;     // colour times intensity
  bool shadows = true;
  double decay = 0;
};

struct world {
  std::vector<material_data> materials;  // [0] is the default material
  std::vector<sphere_prim> spheres;
  std::vector<plane_prim> planes;
  std::vector<box_prim> boxes;
  std::vector<triangle_prim> triangles;
  std::vector<mesh_prim> meshes;  // the meshes as triangles, for the reference tracer only
  std::vector<mesh_ref> mesh_refs;
  std::vector<light_data> lights;
  const embree_accel *accel = nullptr;  // traced through it when set; else every primitive is tested
  std::vector<std::string> warnings;     // what was left out, and why
};

// Builds the world at the time from the geometry that `renders` lets through. Texture files come from the
// cache; the names of textures that could not be read are added to missing. Meshes are kept as triangles
// for the reference tracer only when asked.
world build_world(const kscene::scene_model &scene, double time,
                  const std::function<bool(const std::string &)> &renders, texture_cache &textures,
                  std::vector<std::string> *missing, bool reference_triangles = true);

}  // namespace krender
