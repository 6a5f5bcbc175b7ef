// Embree scenes of the world: buffers shared with the scene's meshes, planes tested beside them, small worlds
// tested directly, failures of Embree turned into errors, hits turned into surface points with smooth
// normals.
#include "embree_accel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "memory_figures.h"
#include "mesh_normals.h"
#include "primitive_hits.h"
#include "surface_coords.h"

namespace krender {
namespace {

// Handed to crease_normals for meshes that bring no usable normals of their own.
constexpr double crease_degrees = 30;
// Meshes of fewer triangles are copied into each world's scene; larger ones are instanced.
constexpr size_t instance_from = 4096;
// A world of at most this many spheres, boxes and triangles is tested directly.
constexpr size_t direct_most = 32;
// Meshes of more triangles are built for less memory rather than for the fastest casting.
constexpr size_t compact_from = 1000000;
// Single precision's relative rounding, with room for the few operations of a cast.
constexpr double cast_rounding = 4.0 / (1 << 23);

// The index is widened before multiplying, since 3 * i in 32 bits would wrap for very large vertex
// numbers.
vec3 at(const float *v, unsigned i) {
  return {v[3 * size_t(i)], v[3 * size_t(i) + 1], v[3 * size_t(i) + 2]};
}

// The largest coordinate by size, used as a cheap measure of how far from the origin a point lies.
double largest(vec3 v) {
  return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
}

std::string number_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

std::string triangles_text(size_t n) {
  return std::to_string(n) + (n == 1 ? " triangle" : " triangles");
}

// The plane's distance along the ray, or a negative number when the ray runs along it.
double plane_distance(const plane_prim &p, vec3 origin, vec3 direction) {
  // For the plane y = 0, a ray from y = 2 straight down has denom -1 and numerator -2, so the
  // distance is 2. The early return also avoids dividing by a value near zero.
  double denom = dot(p.normal, direction);
  if (std::fabs(denom) < 1e-6) return -1;
  return dot(p.point - origin, p.normal) / denom;
}

// The gradient in the face's plane of a coordinate that changes by d1 along edge e1 and d2 along e2.
vec3 face_gradient(vec3 e1, vec3 e2, double d1, double d2) {
  // Solves for the vector in the plane of e1 and e2 whose dot products with them are d1 and d2.
  // With e1 = (2,0,0), e2 = (0,4,0), d1 = 1 and d2 = 0, det is 64 and the result (0.5,0,0): 2
  // units along e1 change the coordinate by 1.
  double a = dot(e1, e1), b = dot(e1, e2), c = dot(e2, e2), det = a * c - b * b;
  // Edges that are parallel or of no length give a zero gradient; the negated test catches a NaN
  // as well.
  if (!(std::fabs(det) > 0)) return {};
  return e1 * ((c * d1 - b * d2) / det) + e2 * ((a * d2 - b * d1) / det);
}

// Expects the origin already taken relative to the accel's centre, so that narrowing to float
// costs little. The braces zero the fields not set here, and the full mask keeps Embree from
// skipping geometry by mask.
RTCRay embree_ray(vec3 origin, vec3 direction, double lo, double hi) {
  RTCRay e{};
  e.org_x = float(origin.x);
  e.org_y = float(origin.y);
  e.org_z = float(origin.z);
  e.dir_x = float(direction.x);
  e.dir_y = float(direction.y);
  e.dir_z = float(direction.z);
  e.tnear = float(lo);
  e.tfar = std::isinf(hi) ? std::numeric_limits<float>::infinity() : float(hi);
  e.mask = ~0u;
  return e;
}

}  // namespace

// Counts what this object allocated itself, by capacity. The scene's shared arrays and Embree's
// own memory are counted elsewhere.
size_t mesh_accel::bytes() const {
  return (kept.capacity() + kept_from.capacity() + corners.capacity()) * sizeof(unsigned) +
         (padded.capacity() + normals.capacity()) * sizeof(float);
}

// scene is null for a mesh that was never instanced, and also after a failed build, when it must
// not be released.
mesh_accel::~mesh_accel() {
  if (scene) rtcReleaseScene(scene);
}

embree_context::embree_context(int threads) : threads_(threads) {}

embree_context::~embree_context() {
  // The meshes go first because their scenes belong to the device released below. After a failed
  // build the device is left alone.
  meshes_.clear();
  if (!device_ || broken_) return;
  rtcReleaseDevice(device_);
  // Embree's threads belong to the threading library's pool: joined here rather than left running to the
  // process's exit (where leak checkers stop the world and trip over them).
  oneapi::tbb::finalize(*pool_, std::nothrow);
}

// Embree calls this from its building threads with a positive size for an allocation and a
// negative one for a release, hence the atomic counter.
bool embree_context::on_memory(void *self, ssize_t bytes, bool post) {
  auto *c = static_cast<embree_context *>(self);
  long long now = c->embree_bytes_.fetch_add(bytes) + bytes;
  // The amount is added first and taken back on refusal, so that allocations running side by side
  // see one another. With a limit of 400 MB and 390 held, a request for 20 gives 410 and is
  // refused. A call with post set reports memory already allocated, which cannot be refused any
  // more.
  if (bytes > 0 && !post && c->limit_ > 0 && double(now) > c->limit_) {
    c->embree_bytes_.fetch_sub(bytes);
    return false;  // Embree then fails with out of memory
  }
  return true;
}

void embree_context::on_error(void *self, RTCError code, const char *text) {
  auto *c = static_cast<embree_context *>(self);
  // Several threads may report at once. The first text is kept until check() takes it, and later
  // ones are dropped.
  std::lock_guard<std::mutex> hold(c->error_lock_);
  if (c->error_.empty())
    c->error_ = std::string(code == RTC_ERROR_OUT_OF_MEMORY ? "out of memory"
                            : text                          ? text
                                                            : "unknown error") +
                " (Embree error " + std::to_string(int(code)) + ")";
}

RTCDevice embree_context::device() {
  // Made on first need: a render whose worlds are all tested directly never starts Embree or its
  // threads.
  if (device_) return device_;
  std::string config = threads_ > 0 ? "threads=" + std::to_string(threads_) : "";
  // The handle is taken before the device starts using the pool, and the destructor needs it to
  // wait for the pool's threads.
  pool_ = std::make_unique<oneapi::tbb::task_scheduler_handle>(oneapi::tbb::attach{});
  device_ = rtcNewDevice(config.c_str());
  // Without a device the error code is asked for with a null device, and the callbacks cannot be
  // installed yet.
  if (!device_)
    throw build_error("Embree could not start (error " + std::to_string(int(rtcGetDeviceError(nullptr))) +
                      "; " + memory_state() + ")");
  // Both callbacks keep the bare address of this context, so it must stay in place for as long as
  // the device lives.
  rtcSetDeviceErrorFunction(device_, on_error, this);
  rtcSetDeviceMemoryMonitorFunction(device_, on_memory, this);
  return device_;
}

void embree_context::check(const std::string &what) {
  // Asking for the error also clears it, so each check covers the Embree calls since the last one.
  // Call it right after the step that what describes, or the message will blame the wrong thing.
  if (!device_ || rtcGetDeviceError(device_) == RTC_ERROR_NONE) return;
  std::string why;
  {
    // Swapping empties the stored text under the lock, leaving room for the next failure's
    // message.
    std::lock_guard<std::mutex> hold(error_lock_);
    why.swap(error_);
  }
  throw build_error(what + " could not be built: " + (why.empty() ? "Embree failed" : why) +
                    " (Embree held " + megabytes(embree_bytes()) + ", " + memory_state() + ")");
}

std::vector<std::string> embree_context::take_warnings() {
  // Hands the warnings over and empties the list, so a mesh's warning goes to the first world that
  // meets the mesh.
  std::vector<std::string> w;
  w.swap(warnings_);
  return w;
}

const mesh_accel *embree_context::mesh(const kscene::node &n) {
  // One slot per geometry, however many nodes share it. If the preparation below throws, the slot
  // stays null and the next call starts over.
  auto &slot = meshes_[n.geometry.get()];
  // A mesh without area keeps its slot, marked empty, so later calls return null without examining
  // the faces or warning again.
  if (slot) return slot->empty ? nullptr : slot.get();
  const kscene::mesh_geometry &g = *n.geometry;
  auto m = std::make_unique<mesh_accel>();
  // Keeps hold of the geometry, whose arrays Embree may read in place. The name beside it is that
  // of the first node to use the mesh.
  m->geometry = n.geometry;
  m->name = n.name;
  try {
    // Faces without area (in the precision rays are cast in) have no surface to hit.
    size_t count = g.triangle_count(), with_area = 0;
    std::vector<bool> flat(count);
    for (size_t f = 0; f < count; ++f) {
      const unsigned *c = &g.faces[3 * f];
      vec3 a = at(g.vertices.data(), c[0]);
      // Half this cross product's length is the face's area. Writing the test as not greater than
      // zero also drops faces whose coordinates give NaN.
      flat[f] = !(length(cross(at(g.vertices.data(), c[1]) - a, at(g.vertices.data(), c[2]) - a)) > 0);
      with_area += !flat[f];
    }
    if (with_area == 0) {
      warnings_.push_back("the mesh \"" + n.name + "\" has no face with an area; it is left out");
      m->empty = true;
      slot = std::move(m);
      return nullptr;
    }
    // Embree reads 16 bytes at the last vertex and the last face: their buffers need room after them.
    if (with_area < count || g.faces.capacity() == g.faces.size()) {
      // A face takes 12 bytes, so a 16-byte read at the last one ends 4 bytes beyond it: one spare
      // index is enough.
      m->kept.reserve(3 * with_area + 1);
      for (size_t f = 0; f < count; ++f)
        if (!flat[f]) {
          m->kept.insert(m->kept.end(), &g.faces[3 * f], &g.faces[3 * f] + 3);
          // Remembers the original number of each face kept, so that surface() can find its
          // texture coordinates. If face 1 of 4 is dropped, this holds 0, 2, 3, and a hit on
          // triangle 1 means face 2. It stays empty when nothing was dropped.
          if (with_area < count) m->kept_from.push_back(unsigned(f));
        }
    }
    if (g.vertices.capacity() == g.vertices.size()) {
      // Spare capacity is all that is needed, as the added room is read but its content not used.
      // Assigning after the reserve keeps that capacity.
      m->padded.reserve(g.vertices.size() + 1);
      m->padded.assign(g.vertices.begin(), g.vertices.end());
    }
    // The largest coordinate in the mesh's own space. The constructor of embree_accel uses it to
    // judge the placed size, and surface() to estimate rounding.
    for (float c : g.vertices) m->extent = std::max(m->extent, double(std::fabs(c)));
    // A count that does not match is treated like missing normals. The work is done on m's own
    // triangles, after flat faces were dropped, so that corners lines up with the triangle numbers
    // of hits.
    if (g.normals.size() != g.vertices.size()) {
      shading_normals s = crease_normals(m->vertices(), g.vertex_count(), m->triangles(), m->triangle_count(),
                                         crease_degrees);
      m->normals = std::move(s.normals);
      m->corners = std::move(s.corners);
    }
  } catch (const std::bad_alloc &) {
    throw build_error("the mesh \"" + n.name + "\" (" + triangles_text(g.triangle_count()) +
                      ") could not be made ready: not enough memory (" + memory_state() + ")");
  }
  // Stored only when complete, so no half-made mesh is ever found in the table.
  slot = std::move(m);
  return slot.get();
}

RTCScene embree_context::instance_scene(const mesh_accel &cm) {
  // mesh() hands out const pointers, yet the scene is built on first use and kept in the same
  // object, hence the cast.
  auto &m = const_cast<mesh_accel &>(cm);
  if (m.scene) return m.scene;
  RTCDevice d = device();
  std::string what = "the mesh \"" + m.name + "\" (" + triangles_text(m.triangle_count()) + ")";
  m.scene = rtcNewScene(d);
  check(what);
  // Meshes of 4,096 to 999,999 triangles get the high quality build; from 1,000,000 on, the medium
  // one with the compact flag.
  bool big = m.triangle_count() >= compact_from;
  rtcSetSceneBuildQuality(m.scene, big ? RTC_BUILD_QUALITY_MEDIUM : RTC_BUILD_QUALITY_HIGH);
  if (big) rtcSetSceneFlags(m.scene, RTC_SCENE_FLAG_COMPACT);
  RTCGeometry g = rtcNewGeometry(d, RTC_GEOMETRY_TYPE_TRIANGLE);
  check(what);
  // Embree reads these arrays in place and makes no copy. They must neither move nor be freed
  // while the scene exists; the mesh_accel owns or holds them and releases the scene before its
  // members go.
  rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, m.vertices(), 0,
                             3 * sizeof(float), m.geometry->vertex_count());
  rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, m.triangles(), 0,
                             3 * sizeof(unsigned), m.triangle_count());
  // The geometry is committed before the scene that uses it is built. Releasing it afterwards
  // gives up our own reference; the scene keeps one.
  rtcCommitGeometry(g);
  rtcAttachGeometry(m.scene, g);
  rtcReleaseGeometry(g);
  rtcCommitScene(m.scene);
  try {
    check(what);
  } catch (const build_error &) {
    // Embree ends the process when a scene whose build failed on its threads is released: it is left be,
    // and so are the device and its threads.
    m.scene = nullptr;
    // The null scene keeps ~mesh_accel from releasing it, and this flag makes ~embree_context
    // leave the device and the thread pool alone.
    broken_ = true;
    throw;
  }
  return m.scene;
}

embree_accel::embree_accel(embree_context &context, world &w, vec3 centre, bool always_embree)
    : world_(w), centre_(centre) {
  // Meshes first: which are placed where, and whether any needs Embree's hierarchy.
  struct placing {
    const mesh_accel *mesh;
    int ref;
    bool instanced;
  };
  std::vector<placing> meshes;
  // Planes are left out of the count because nearest_plane tests them either way. A box counts as
  // one here, not as twelve triangles.
  size_t direct_count = w.spheres.size() + w.boxes.size();
  bool instancing = false;
  for (size_t i = 0; i < w.mesh_refs.size(); ++i) {
    const mesh_ref &ref = w.mesh_refs[i];
    const mesh_accel *m = context.mesh(*ref.source);
    if (!m) continue;
    // Bounds the coordinates the placed mesh reaches around its offset, from its largest own
    // coordinate and the scale.
    double reach = std::fabs(ref.place.scale) * m->extent;
    // Tested as floats because a scale such as 1e-50 is positive as a double but zero once handed
    // to Embree. The negated form sends NaN here too.
    if (!(float(reach) > 0) || !(float(std::fabs(ref.place.scale)) > 0)) {
      w.warnings.push_back("the mesh \"" + ref.source->name + "\" is scaled to nothing (scale " +
                           number_text(ref.place.scale) + "); it is left out");
      continue;
    }
    // Written as not below the bound, so an offset that is NaN or infinite is also left out.
    if (!(largest(ref.place.offset) + reach < 1e30)) {
      w.warnings.push_back("the mesh \"" + ref.source->name +
                           "\" lies too far out to be cast; it is left out");
      continue;
    }
    bool instanced = m->triangle_count() >= instance_from;
    instancing |= instanced;
    if (!instanced) direct_count += m->triangle_count();
    meshes.push_back({m, int(i), instanced});
  }
  // mesh() queues its warnings in the context; here they join the world's list, from which
  // render_image prints them.
  for (std::string &warning : context.take_warnings()) w.warnings.push_back(std::move(warning));
  // Two spheres and a mesh of 12 triangles make 14 and are tested directly; a mesh of 40 triangles
  // alone goes to Embree. An instanced mesh rules the direct way out by its size.
  bool direct = !always_embree && !instancing && direct_count <= direct_most;

  // All spheres share one entry, and so do all boxes; the primitive number of a hit picks the one
  // meant.
  if (!w.spheres.empty()) entries_.push_back({part::spheres, 0});
  if (!w.boxes.empty()) entries_.push_back({part::boxes, 0});
  for (const placing &p : meshes) {
    entry e{part::mesh, p.ref, p.mesh};
    if (!p.instanced) {
      // Small meshes are turned, scaled and moved in double precision, relative to the centre. An
      // instanced mesh leaves placed empty, which the Embree part below uses to tell the two
      // apart.
      const placement &place = w.mesh_refs[size_t(p.ref)].place;
      vec3 moved = place.offset - centre_;
      const float *v = p.mesh->vertices();
      e.placed.resize(p.mesh->geometry->vertex_count());
      for (size_t k = 0; k < e.placed.size(); ++k)
        e.placed[k] = place.rotate(at(v, unsigned(k))) * place.scale + moved;
    }
    entries_.push_back(std::move(e));
  }
  // The world keeps this address, so the accel must not move while the world is in use;
  // render_image holds it through a unique_ptr for that reason.
  w.accel = this;
  if (direct) {
    for (entry &e : entries_) {
      if (e.kind != part::mesh) continue;
      const unsigned *tri = e.mesh->triangles();
      constexpr double inf = std::numeric_limits<double>::infinity();
      // The bounds start inside out, so that the first vertex sets both ends.
      e.low = {inf, inf, inf};
      e.high = {-inf, -inf, -inf};
      for (size_t k = 0, n = e.mesh->triangle_count(); k < n; ++k) {
        vec3 a = e.placed[tri[3 * k]], b = e.placed[tri[3 * k + 1]], c = e.placed[tri[3 * k + 2]];
        // Stored as a corner and two edges, the form in which cast_direct hands triangles to
        // hit_triangle.
        e.corners.push_back({a, b - a, c - a});
        for (vec3 v : {a, b, c}) {
          e.low = {std::min(e.low.x, v.x), std::min(e.low.y, v.y), std::min(e.low.z, v.z)};
          e.high = {std::max(e.high.x, v.x), std::max(e.high.y, v.y), std::max(e.high.z, v.z)};
        }
      }
    }
    // scene_ stays null here, and intersect, occluded and surface take that as the sign of direct
    // testing.
    return;
  }

  RTCDevice device = context.device();
  scene_ = rtcNewScene(device);
  context.check("the scene");
  // The entries are taken out and put back by add(), as their places must match the ids Embree
  // gives out, not the order in which they were listed.
  std::vector<entry> entries = std::move(entries_);
  entries_.clear();
  const char *what = "the scene's spheres, boxes and small meshes";
  for (entry &e : entries) {
    RTCGeometry g = nullptr;
    switch (e.kind) {
      case part::spheres: {
        g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_SPHERE_POINT);
        context.check(what);
        auto *v = static_cast<float *>(rtcSetNewGeometryBuffer(
            g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT4, 4 * sizeof(float), w.spheres.size()));
        // Checked before the loop writes through v, because a failed allocation leaves no buffer
        // to write to.
        context.check(what);
        for (const sphere_prim &s : w.spheres) {
          vec3 c = s.centre - centre_;
          *v++ = float(c.x), *v++ = float(c.y), *v++ = float(c.z), *v++ = float(s.radius);
        }
        break;
      }
      case part::boxes: {
        // Twelve triangles a box, two for each face.
        static const unsigned faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5},
                                              {0, 4, 5}, {0, 5, 1}, {2, 3, 7}, {2, 7, 6},
                                              {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
        g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        context.check(what);
        auto *v = static_cast<float *>(rtcSetNewGeometryBuffer(
            g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 8 * w.boxes.size()));
        auto *t = static_cast<unsigned *>(rtcSetNewGeometryBuffer(
            g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), 12 * w.boxes.size()));
        context.check(what);
        // The vertex number of the current box's first corner: 0, 8, 16 and so on.
        unsigned first = 0;
        for (const box_prim &b : w.boxes) {
          vec3 low = b.low - centre_, high = b.high - centre_;
          // The bits of k choose the corner: 4 for x, 2 for y, 1 for z. Corner 5 has high x, low y
          // and high z. The face table relies on this numbering, and surface() on twelve triangles
          // per box in box order.
          for (int k = 0; k < 8; ++k)
            *v++ = float(k & 4 ? high.x : low.x), *v++ = float(k & 2 ? high.y : low.y),
            *v++ = float(k & 1 ? high.z : low.z);
          for (const auto &f : faces) *t++ = first + f[0], *t++ = first + f[1], *t++ = first + f[2];
          first += 8;
        }
        break;
      }
      case part::mesh: {
        const mesh_ref &ref = w.mesh_refs[size_t(e.index)];
        if (e.placed.empty()) {
          // A large mesh's own scene is built once; each placing of it is an instance.
          RTCScene own = context.instance_scene(*e.mesh);
          g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
          context.check(what);
          rtcSetGeometryInstancedScene(g, own);
          const placement &p = ref.place;
          vec3 moved = p.offset - centre_;
          float transform[12];
          // Column by column: nine values of turn times scale, then the offset from the centre in
          // the last three. The indices of turn are row first, so they swap places here.
          for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row) transform[3 * col + row] = float(p.turn[row][col] * p.scale);
          transform[9] = float(moved.x), transform[10] = float(moved.y), transform[11] = float(moved.z);
          rtcSetGeometryTransform(g, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, transform);
          break;
        }
        // A small mesh costs less to place anew than an instance costs each ray.
        g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        context.check(what);
        auto *v = static_cast<float *>(rtcSetNewGeometryBuffer(
            g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), e.placed.size()));
        context.check(what);
        for (vec3 p : e.placed) *v++ = float(p.x), *v++ = float(p.y), *v++ = float(p.z);
        // The vertices were copied above, but the indices are read in place from the mesh_accel,
        // so the context that owns it must outlive this accel.
        rtcSetSharedGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, e.mesh->triangles(), 0,
                                   3 * sizeof(unsigned), e.mesh->triangle_count());
        break;
      }
    }
    // Each geometry must be committed before the scene's own commit after the loop, which builds
    // the hierarchy.
    rtcCommitGeometry(g);
    add(g, std::move(e));
  }
  rtcCommitScene(scene_);
  context.check(what);
}

embree_accel::~embree_accel() {
  // Null when the world is tested directly. The scenes of instanced meshes are not released here,
  // as they belong to the context.
  if (scene_) rtcReleaseScene(scene_);
}

void embree_accel::add(RTCGeometry g, entry e) {
  unsigned id = rtcAttachGeometry(scene_, g);
  rtcReleaseGeometry(g);
  // Entries are indexed by geometry id, which lets a hit find its entry directly. Should ids come
  // out of order, the gaps are filled with placeholders of index -1 until their turn.
  if (entries_.size() <= id) entries_.resize(id + 1, entry{part::spheres, -1});
  entries_[id] = std::move(e);
}

// Planes are few and unbounded, so no hierarchy of bounds helps with them: they are tested first, and the
// nearest one shortens the ray that Embree casts.
int embree_accel::nearest_plane(const ray &r, double lo, double &hi) const {
  int nearest = -1;
  for (size_t i = 0; i < world_.planes.size(); ++i) {
    double t = plane_distance(world_.planes[i], r.origin, r.direction);
    // hi shrinks with each nearer plane: planes at 5 and then 3 leave hi at 3 and the second as
    // nearest. At equal distance the earlier one stays.
    if (t > lo && t < hi) hi = t, nearest = int(i);
  }
  return nearest;
}

bool embree_accel::cast_direct(const ray &r, double lo, double hi, cast &c, bool any) const {
  bool found = false;
  // The entries lie relative to the centre, so the ray's origin is moved likewise; distances are
  // unaffected.
  vec3 o = r.origin - centre_, d = r.direction;
  double t, u, v;
  for (unsigned i = 0; i < entries_.size(); ++i) {
    const entry &e = entries_[i];
    switch (e.kind) {
      case part::spheres:
        for (unsigned k = 0; k < world_.spheres.size(); ++k) {
          const sphere_prim &s = world_.spheres[k];
          if (!hit_sphere(s.centre - centre_, s.radius, o, d, lo, hi, t)) continue;
          // Lowering hi to the new distance makes every later test accept nearer hits only, so the
          // last one recorded is the nearest. With any set, the first hit ends the search, which
          // is enough for shadows.
          c = {i, k, hi = t, 0, 0, {}}, found = true;
          if (any) return true;
        }
        break;
      case part::boxes:
        for (unsigned k = 0; k < world_.boxes.size(); ++k) {
          const box_prim &b = world_.boxes[k];
          int axis;
          bool inside;
          if (!hit_box(b.low - centre_, b.high - centre_, o, d, lo, hi, t, &axis, &inside)) continue;
          vec3 ng{};
          (axis == 0 ? ng.x : axis == 1 ? ng.y : ng.z) = 1;
          // Numbered as Embree would number the box's first triangle, so surface() can divide by
          // 12 in both modes. Only the axis of ng counts; its sign is settled there.
          c = {i, 12 * k, hi = t, 0, 0, ng}, found = true;
          if (any) return true;
        }
        break;
      case part::mesh: {
        double enter;
        // The mesh is skipped when its bounds are missed or lie beyond the nearest hit so far. The
        // lower end is left open because a ray may start inside the bounds; lo is applied to the
        // triangles.
        if (!hit_box(e.low, e.high, o, d, -std::numeric_limits<double>::infinity(), hi, enter)) break;
        for (unsigned k = 0, n = unsigned(e.corners.size()); k < n; ++k) {
          const std::array<vec3, 3> &c3 = e.corners[k];
          if (!hit_triangle(c3[0], c3[1], c3[2], o, d, lo, hi, t, u, v)) continue;
          c = {i, k, hi = t, u, v, {}}, found = true;
          if (any) return true;
        }
        break;
      }
    }
  }
  return found;
}

bool embree_accel::intersect(const ray &r, double lo, double hi, hit_record &hit) const {
  // Lowers hi to the nearest plane, so whatever the cast finds after this lies in front of that
  // plane and can be returned without comparing.
  int plane = nearest_plane(r, lo, hi);
  cast c;
  bool found;
  if (!scene_) {
    found = cast_direct(r, lo, hi, c, false);
  } else {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh;
    rh.ray = embree_ray(r.origin - centre_, r.direction, lo, hi);
    // Embree leaves these untouched on a miss, so they must be invalid beforehand for the tests
    // below to work.
    rh.hit.geomID = rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene_, &context, &rh);
    found = rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    if (found) {
      // For an instance, geomID counts within the mesh's own scene; the id that indexes entries_
      // is then instID. The primitive number is the mesh's triangle in both cases.
      bool instanced = rh.hit.instID[0] != RTC_INVALID_GEOMETRY_ID;
      c = {instanced ? rh.hit.instID[0] : rh.hit.geomID, rh.hit.primID, rh.ray.tfar, rh.hit.u, rh.hit.v,
           {rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z}};
    }
  }
  if (found) {
    surface(r, c, hit);
    return true;
  }
  // At this point hi is the distance of the plane, as nothing nearer was found.
  if (plane < 0) return false;
  const plane_prim &p = world_.planes[size_t(plane)];
  hit = hit_record{};
  hit.distance = hi;
  hit.point = r.origin + r.direction * hi;
  hit.material = p.material;
  plane_surface(p, hit);
  return true;
}

bool embree_accel::occluded(const ray &r, double lo, double hi) const {
  // A plane anywhere in the range blocks the ray, so the cast can be skipped. The lowered hi no
  // longer matters after that.
  if (nearest_plane(r, lo, hi) >= 0) return true;
  if (!scene_) {
    cast c;
    return cast_direct(r, lo, hi, c, true);
  }
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRay e = embree_ray(r.origin - centre_, r.direction, lo, hi);
  rtcOccluded1(scene_, &context, &e);
  // Embree marks a blocked ray by setting tfar to minus infinity.
  return e.tfar < 0;
}

void embree_accel::surface(const ray &r, const cast &c, hit_record &hit) const {
  const entry &e = entries_[c.entry];
  hit = hit_record{};
  hit.distance = c.t;
  // Taken from the ray in world space rather than relative to the centre. For the error below,
  // cast_rounding is about 4.8e-7: a point 10 from the centre at distance 10 gets about 9.5e-6.
  hit.point = r.origin + r.direction * c.t;
  // Embree casts in single precision around the centre; the direct tests lose nothing worth counting.
  if (scene_) hit.error = cast_rounding * (largest(hit.point - centre_) + c.t);
  switch (e.kind) {
    case part::spheres: {
      const sphere_prim &s = world_.spheres[c.prim];
      hit.material = s.material;
      sphere_surface(s, hit);
      break;
    }
    case part::boxes: {
      // Triangles 24 to 35 belong to box 2, for example.
      const box_prim &b = world_.boxes[c.prim / 12];
      hit.material = b.material;
      // The face is the one across the axis of its normal, on the side of the box the point lies.
      vec3 ng = c.ng;
      int axis = std::fabs(ng.x) >= std::fabs(ng.y) && std::fabs(ng.x) >= std::fabs(ng.z) ? 0
                 : std::fabs(ng.y) >= std::fabs(ng.z)                                     ? 1
                                                                                          : 2;
      // The half of the box the point lies in gives the sign: on a box from 0 to 2 along y, a hit
      // at y = 2 is above the centre 1 and gets the normal +y, whatever the triangle's winding.
      double centre = (component(b.low, axis) + component(b.high, axis)) / 2;
      vec3 n{};
      (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = component(hit.point, axis) >= centre ? 1 : -1;
      hit.normal = n;
      box_uv(b.low, b.high, axis, hit);
      break;
    }
    case part::mesh: {
      const mesh_accel &m = *e.mesh;
      const mesh_ref &ref = world_.mesh_refs[size_t(e.index)];
      const placement &place = ref.place;
      hit.material = ref.material;
      const float *vertices = m.vertices();
      const unsigned *corner = m.triangles() + 3 * size_t(c.prim);
      // Corners and face normal are in the mesh's own space; place carries results into the world
      // further down.
      vec3 p[3] = {at(vertices, corner[0]), at(vertices, corner[1]), at(vertices, corner[2])};
      vec3 face = normalize(cross(p[1] - p[0], p[2] - p[0]));
      // u and v belong to the second and third corner, and the first gets the rest: u = 0.2 and v
      // = 0.3 give 0.5, 0.2, 0.3.
      const double weights[3] = {1 - c.u - c.v, c.u, c.v};
      // The side the ray arrives from decides which way the lifted point moves.
      vec3 world_face = normalize(place.normal(face));
      double side = dot(world_face, r.direction) > 0 ? -1 : 1;
      const float *normals = m.normals.empty() ? m.geometry->normals.data() : m.normals.data();
      vec3 n{}, here{}, lifted{};
      for (int k = 0; k < 3; ++k) {
        // Made normals have an index per triangle corner, so that one vertex can hold several
        // across a crease. Without corners, the normals are stored per vertex.
        unsigned slot = m.corners.empty() ? corner[k] : m.corners[3 * size_t(c.prim) + k];
        vec3 vn = at(normals, slot);
        // Normals given against the face's winding are turned to its side.
        if (dot(vn, face) < 0) vn = -vn;
        n += vn * weights[k];
        here += p[k] * weights[k];
      }
      // The point lifted onto the curved surface the corners' normals describe (each corner's tangent plane
      // pushes it out where the point lies below it), so that rays to lights leave from beside the facet.
      for (int k = 0; k < 3; ++k) {
        unsigned slot = m.corners.empty() ? corner[k] : m.corners[3 * size_t(c.prim) + k];
        vec3 vn = at(normals, slot);
        if (dot(vn, face) < 0) vn = -vn;
        vn = vn * side;
        vec3 to = here - p[k];
        // Negative when the point lies under the corner's tangent plane, else 0. At -0.2 the point
        // moves 0.2 out along vn; above the plane it stays. The weights then blend the three
        // results.
        double below = std::min(0.0, dot(to, vn));
        lifted += (p[k] + to - vn * below) * weights[k];
      }
      // Corner normals that cancel out or are zero leave no direction to normalize, so the face's
      // normal takes over.
      hit.normal = normalize(place.normal(length(n) > 0 ? n : face));
      hit.geometric = world_face;
      // The difference of two points needs turning and scaling but no offset, as it is added to a
      // point already in the world.
      hit.light_start = hit.point + place.rotate(lifted - here) * place.scale;
      hit.lifted = true;
      if (scene_) hit.error += cast_rounding * std::fabs(place.scale) * m.extent;
      const kscene::mesh_geometry &g = *m.geometry;
      // Coordinates per corner are stored for the original faces, six floats each, so the number
      // has to be mapped back: face 4, corner 2 starts at 28. Coordinates per vertex need no
      // mapping, as corner still holds the original vertex numbers.
      size_t own = m.kept_from.empty() ? size_t(c.prim) : size_t(m.kept_from[c.prim]);
      const float *uv[3] = {};
      if (!g.corner_uvs.empty()) {
        for (int k = 0; k < 3; ++k) uv[k] = &g.corner_uvs[6 * own + 2 * size_t(k)];
      } else if (!g.uvs.empty()) {
        for (int k = 0; k < 3; ++k) uv[k] = &g.uvs[2 * size_t(corner[k])];
      }
      if (uv[0]) {
        hit.u = weights[0] * uv[0][0] + weights[1] * uv[1][0] + weights[2] * uv[2][0];
        hit.v = weights[0] * uv[0][1] + weights[1] * uv[1][1] + weights[2] * uv[2][1];
        // The gradient is found in the mesh's space from the coordinate's change along two edges,
        // then carried into the world by the placement.
        hit.grad_u =
            place.gradient(face_gradient(p[1] - p[0], p[2] - p[0], uv[1][0] - uv[0][0], uv[2][0] - uv[0][0]));
        hit.grad_v =
            place.gradient(face_gradient(p[1] - p[0], p[2] - p[0], uv[1][1] - uv[0][1], uv[2][1] - uv[0][1]));
        hit.curvature = 0;
      } else {
        // A mesh without texture coordinates gets them from the hit point and the face's direction
        // in the world.
        planar_uv(hit.point, world_face, 1, hit);
      }
      break;
    }
  }
}

}  // namespace krender
