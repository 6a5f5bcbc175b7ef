// Ray casting through Embree: one scene per world (a moment of a frame) holding spheres, boxes and meshes,
// large or repeated meshes built once per render as scenes of their own and placed as instances; planes
// beside it. A world of a few primitives is tested directly, which costs less than a hierarchy.
#pragma once

#include <embree3/rtcore.h>
#include <oneapi/tbb/global_control.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "mesh_geometry.h"
#include "tracer.h"
#include "world.h"

namespace krender {

// Geometry that could not be made ready for casting (Embree failed, or memory ran out): the frame fails.
struct build_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A mesh made ready for casting and shading, in its own space. Its vertex and face buffers are the scene's
// own, shared with Embree.
struct mesh_accel {
  std::shared_ptr<const kscene::mesh_geometry> geometry;
  std::string name;                 // the first mesh node that showed it, for messages
  std::vector<unsigned> kept;       // the faces that have an area, when some have none
  std::vector<unsigned> kept_from;  // the geometry's own number of each kept face (for face corners' (u, v))
  std::vector<float> padded;        // the vertices with room after them, when the geometry's have none
  std::vector<float> normals;       // shading normals by slot: the file's per vertex, or made with creases
  std::vector<unsigned> corners;    // the normal slot of each corner; empty: the corner's vertex
  double extent = 0;                // the largest coordinate, for the rounding of casting
  RTCScene scene = nullptr;         // its own scene, made when it is first placed as an instance
  bool empty = false;               // no face has an area: nothing to cast

  const float *vertices() const { return padded.empty() ? geometry->vertices.data() : padded.data(); }
  const unsigned *triangles() const { return kept.empty() ? geometry->faces.data() : kept.data(); }
  size_t triangle_count() const { return kept.empty() ? geometry->triangle_count() : kept.size() / 3; }
  size_t bytes() const;
  ~mesh_accel();
};

// The Embree device and the meshes of one render, kept from frame to frame.
class embree_context {
 public:
  // Embree works on this many threads (0: every processor).
  explicit embree_context(int threads = 0);
  ~embree_context();
  embree_context(const embree_context &) = delete;
  embree_context &operator=(const embree_context &) = delete;

  // The device, started on first use; build_error when Embree cannot start.
  RTCDevice device();
  // The mesh of the node made ready, once per geometry; null when it has no face with an area (a warning
  // says so once).
  const mesh_accel *mesh(const kscene::node &n);
  // The mesh's own scene, built on first use.
  RTCScene instance_scene(const mesh_accel &m);
  // build_error naming what was being built when Embree reports a failure.
  void check(const std::string &what);
  // Memory Embree holds now.
  double embree_bytes() const { return double(embree_bytes_.load()); }
  // Embree may not take more than this (bytes; 0: no limit beyond the system's).
  void set_limit(double bytes) { limit_ = bytes; }
  // Warnings since the last call, each said once per render.
  std::vector<std::string> take_warnings();
  // A build failed in a way that leaves Embree unable to let go of its scene: its threads cannot be joined.
  bool broken() const { return broken_; }

 private:
  int threads_;
  std::unique_ptr<oneapi::tbb::task_scheduler_handle> pool_;  // what joins Embree's threads at the end
  RTCDevice device_ = nullptr;
  std::map<const kscene::mesh_geometry *, std::unique_ptr<mesh_accel>> meshes_;
  std::atomic<long long> embree_bytes_{0};
  double limit_ = 0;
  bool broken_ = false;
  std::mutex error_lock_;
  std::string error_;
  std::vector<std::string> warnings_;
  static bool on_memory(void *self, ssize_t bytes, bool post);
  static void on_error(void *self, RTCError code, const char *text);
};

// A world's scene. The world must outlive it; the world's accel pointer is set to it. Embree works in
// coordinates around the centre (the camera's eye), where single precision is finest.
class embree_accel {
 public:
  // always_embree: cast through Embree even a world small enough to be tested directly.
  embree_accel(embree_context &context, world &w, vec3 centre = {}, bool always_embree = false);
  ~embree_accel();
  embree_accel(const embree_accel &) = delete;
  embree_accel &operator=(const embree_accel &) = delete;

  bool intersect(const ray &r, double lo, double hi, hit_record &hit) const;
  bool occluded(const ray &r, double lo, double hi) const;
  RTCScene scene() const { return scene_; }
  bool direct() const { return !scene_; }

 private:
  enum class part { spheres, boxes, mesh };
  struct entry {
    part kind;
    int index;  // the mesh reference for meshes
    const mesh_accel *mesh = nullptr;
    std::vector<vec3> placed;  // a mesh copied into the world: its vertices there (around the centre)
    // Tested directly: each triangle's corner and edges, and the bounds of them all.
    std::vector<std::array<vec3, 3>> corners;
    vec3 low, high;
  };
  // What a cast found, from Embree or from the direct tests.
  struct cast {
    unsigned entry, prim;
    double t, u, v;
    vec3 ng;
  };
  const world &world_;
  vec3 centre_;
  RTCScene scene_ = nullptr;  // null: the primitives are tested directly
  std::vector<entry> entries_;
  void add(RTCGeometry g, entry e);
  bool cast_direct(const ray &r, double lo, double hi, cast &c, bool any) const;
  void surface(const ray &r, const cast &c, hit_record &hit) const;
  // The nearest plane between lo and hi (-1: none); hi becomes its distance.
  int nearest_plane(const ray &r, double lo, double &hi) const;
};

}  // namespace krender
