// Ray casting through Embree: one scene per world (a moment of a frame) holding spheres, boxes and
// instances of mesh scenes that are built once per render and only moved between frames; planes beside it.
#pragma once

#include <embree3/rtcore.h>

#include <map>
#include <memory>
#include <vector>

#include "tracer.h"
#include "world.h"

namespace krender {

// A mesh made ready for casting and shading: its own Embree scene in object space, and the normals that
// shade it smoothly.
struct mesh_accel {
  RTCScene scene = nullptr;
  std::vector<float> vertices;      // x y z per vertex, object space
  std::vector<unsigned> triangles;  // three vertex indices per triangle
  std::vector<float> normals;       // per vertex, unit
  std::vector<float> uvs;           // u v per vertex; empty: projected
  bool crease = false;              // vertex normals were averaged: a corner too sharp shades flat
  ~mesh_accel();
};

// The Embree device and the meshes of one render, kept from frame to frame.
class embree_context {
 public:
  embree_context();
  ~embree_context();
  embree_context(const embree_context &) = delete;
  embree_context &operator=(const embree_context &) = delete;
  RTCDevice device() const { return device_; }
  // The mesh of the node, built on first use.
  const mesh_accel &mesh(const kscene::node &n);

 private:
  RTCDevice device_;
  std::map<const kscene::node *, std::unique_ptr<mesh_accel>> meshes_;
};

// A world's scene. The world must outlive it; the world's accel pointer is set to it.
class embree_accel {
 public:
  embree_accel(embree_context &context, world &w);
  ~embree_accel();
  embree_accel(const embree_accel &) = delete;
  embree_accel &operator=(const embree_accel &) = delete;

  bool intersect(const ray &r, double lo, double hi, hit_record &hit) const;
  bool occluded(const ray &r, double lo, double hi) const;
  RTCScene scene() const { return scene_; }

 private:
  enum class part { spheres, boxes, mesh };
  struct entry {
    part kind;
    int index;  // the mesh reference for meshes
    const mesh_accel *mesh = nullptr;
  };
  const world &world_;
  RTCScene scene_;
  std::vector<entry> entries_;  // by geometry id in the scene
  void add(RTCGeometry g, entry e);
  void surface(const ray &r, const RTCRayHit &rh, hit_record &hit) const;
  // The nearest plane between lo and hi (-1: none); hi becomes its distance.
  int nearest_plane(const ray &r, double lo, double &hi) const;
};

// Normals of a mesh's vertices: the area-weighted mean of the faces around each.
std::vector<float> vertex_normals(const std::vector<float> &vertices, const std::vector<unsigned> &triangles);

}  // namespace krender
