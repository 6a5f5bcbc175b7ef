// Embree scenes of the world: geometry buffers, planes tested beside them, hits turned into surface points
// with smooth normals.
#include "embree_accel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "surface_coords.h"

namespace krender {
namespace {

// Corners whose face turns further than this from the mean of the faces around the vertex shade flat.
const double crease_cosine = std::cos(30 * M_PI / 180);
// Meshes of fewer triangles are copied into each world's scene; larger ones are instanced.
constexpr size_t instance_from = 4096;

// The index is widened to size_t before it is multiplied, so a large mesh does not wrap 32-bit
// arithmetic. Nothing checks the range: v must hold at least 3 * i + 3 floats.
vec3 at(const std::vector<float> &v, unsigned i) {
  return {v[3 * size_t(i)], v[3 * size_t(i) + 1], v[3 * size_t(i) + 2]};
}

// Embree allocates the buffer and frees it with the geometry, so callers fill it but do not delete
// it. T has to agree with the format, and the caller must write count items of stride bytes. A
// refused allocation becomes std::bad_alloc.
template <typename T>
T *new_buffer(RTCGeometry g, RTCBufferType type, RTCFormat format, size_t stride, size_t count) {
  void *p = rtcSetNewGeometryBuffer(g, type, 0, format, stride, count);
  if (!p) throw std::bad_alloc();
  return static_cast<T *>(p);
}

// Both arrays are copied into Embree's own buffers, so the vectors may go away after the call, as
// the constructor's local ones do. The geometry is committed after it is filled. The caller
// receives one reference and has to release it once the geometry is attached.
RTCGeometry triangle_geometry(RTCDevice device, const std::vector<float> &vertices,
                              const std::vector<unsigned> &triangles) {
  RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
  float *v =
      new_buffer<float>(g, RTC_BUFFER_TYPE_VERTEX, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertices.size() / 3);
  std::copy(vertices.begin(), vertices.end(), v);
  unsigned *t = new_buffer<unsigned>(g, RTC_BUFFER_TYPE_INDEX, RTC_FORMAT_UINT3, 3 * sizeof(unsigned),
                                     triangles.size() / 3);
  std::copy(triangles.begin(), triangles.end(), t);
  rtcCommitGeometry(g);
  return g;
}

// The plane's distance along the ray, or a negative number when the ray runs along it.
double plane_distance(const plane_prim &p, vec3 origin, vec3 direction) {
  double denom = dot(p.normal, direction);
  // Dividing by a nearly zero denominator would throw the distance far off. The -1 fails the t >
  // lo test in nearest_plane for any lo of -1 or more.
  if (std::fabs(denom) < 1e-6) return -1;
  // With the plane through the origin, normal (0,1,0), and a ray from (0,2,0) along (0,-1,0),
  // denom is -1 and the upper product -2, so the distance is 2.
  return dot(p.point - origin, p.normal) / denom;
}

// The gradient in the face's plane of a coordinate that changes by d1 along edge e1 and d2 along e2.
vec3 face_gradient(vec3 e1, vec3 e2, double d1, double d2) {
  // Solves for the vector g in the plane of e1 and e2 with dot(g, e1) = d1 and dot(g, e2) = d2.
  // For e1 = (2,0,0), e2 = (0,1,0), d1 = 1, d2 = 0: a = 4, b = 0, c = 1, det = 4, and g = e1 / 4 =
  // (0.5,0,0).
  double a = dot(e1, e1), b = dot(e1, e2), c = dot(e2, e2), det = a * c - b * b;
  // Parallel or zero edges make det 0. The negated test also catches NaN, which a plain comparison
  // with 0 would let through to the division.
  if (!(std::fabs(det) > 0)) return {};
  return e1 * ((c * d1 - b * d2) / det) + e2 * ((a * d2 - b * d1) / det);
}

// Embree casts in single precision, so the double ray is narrowed here. All mask bits are set so
// that no geometry is left out by its mask; the fields not named stay zero from the initialiser.
RTCRay embree_ray(const ray &r, double lo, double hi) {
  RTCRay e{};
  e.org_x = float(r.origin.x);
  e.org_y = float(r.origin.y);
  e.org_z = float(r.origin.z);
  e.dir_x = float(r.direction.x);
  e.dir_y = float(r.direction.y);
  e.dir_z = float(r.direction.z);
  e.tnear = float(lo);
  e.tfar = std::isinf(hi) ? std::numeric_limits<float>::infinity() : float(hi);
  e.mask = ~0u;
  return e;
}

}  // namespace

// Vertices are joined by index, not by position: two vertices at the same place with different
// indices get separate normals, and the edge between them stays sharp. Sums are kept in double and
// narrowed at the end.
std::vector<float> vertex_normals(const std::vector<float> &vertices,
                                  const std::vector<unsigned> &triangles) {
  std::vector<double> sum(vertices.size(), 0.0);
  // Testing f + 2 leaves out an incomplete last triple and copes with an empty list without
  // unsigned underflow.
  for (size_t f = 0; f + 2 < triangles.size(); f += 3) {
    vec3 a = at(vertices, triangles[f]), b = at(vertices, triangles[f + 1]),
         c = at(vertices, triangles[f + 2]);
    vec3 n = cross(b - a, c - a);  // its length weighs the face by its area
    for (int k = 0; k < 3; ++k) {
      size_t i = 3 * size_t(triangles[f + k]);
      sum[i] += n.x, sum[i + 1] += n.y, sum[i + 2] += n.z;
    }
  }
  std::vector<float> normals(vertices.size());
  for (size_t i = 0; i < sum.size(); i += 3) {
    vec3 n = normalize({sum[i], sum[i + 1], sum[i + 2]});
    normals[i] = float(n.x), normals[i + 1] = float(n.y), normals[i + 2] = float(n.z);
  }
  return normals;
}

// The scene is still null if embree_context::mesh() throws before creating it.
mesh_accel::~mesh_accel() {
  if (scene) rtcReleaseScene(scene);
}

embree_context::embree_context() : device_(rtcNewDevice(nullptr)) {
  // With no device to ask, Embree reports the failed start through a null device. The throw leaves
  // the constructor unfinished, so the destructor does not run on the null device.
  if (!device_)
    throw std::runtime_error("Embree could not start (error " + std::to_string(rtcGetDeviceError(nullptr)) +
                             ")");
}

embree_context::~embree_context() {
  // The map would otherwise be destroyed after this body, when the device had already been
  // released. Clearing it first releases the mesh scenes while the device is still held.
  meshes_.clear();
  rtcReleaseDevice(device_);
}

// Meshes are cached by the node's address, so a node must keep its address, and later changes to
// its vertices or faces are not picked up. The returned reference survives further insertions
// because the map holds pointers; the entries of embree_accel rely on that, so the context must
// outlive them.
const mesh_accel &embree_context::mesh(const kscene::node &n) {
  // Looking up a new node creates an empty slot, which is filled at the very end. If building
  // throws, the slot stays null and the next call builds again.
  auto &slot = meshes_[&n];
  if (slot) return *slot;
  auto m = std::make_unique<mesh_accel>();
  size_t count = n.vertices.size() / 3;
  m->vertices.assign(n.vertices.begin(), n.vertices.begin() + long(count * 3));
  // Faces without area have no surface; they would only give Embree nothing to hit.
  m->triangles.reserve(n.faces.size());
  for (size_t f = 0; f + 2 < n.faces.size(); f += 3) {
    unsigned a = unsigned(n.faces[f]), b = unsigned(n.faces[f + 1]), c = unsigned(n.faces[f + 2]);
    if (length(cross(at(m->vertices, b) - at(m->vertices, a), at(m->vertices, c) - at(m->vertices, a))) == 0)
      continue;
    m->triangles.insert(m->triangles.end(), {a, b, c});
  }
  // The node's own normals are used when there is one per vertex. Otherwise they are averaged from
  // the faces, and the crease flag lets surface() flatten sharp corners; normals that came with
  // the node are left as given.
  if (n.normals.size() == m->vertices.size()) {
    m->normals.assign(n.normals.begin(), n.normals.end());
  } else {
    m->normals = vertex_normals(m->vertices, m->triangles);
    m->crease = true;
  }
  // Coordinates that do not count two per vertex are dropped; the empty list makes surface()
  // project instead.
  if (n.uvs.size() == 2 * count) m->uvs.assign(n.uvs.begin(), n.uvs.end());
  m->scene = rtcNewScene(device_);
  rtcSetSceneBuildQuality(m->scene, RTC_BUILD_QUALITY_HIGH);
  RTCGeometry g = triangle_geometry(device_, m->vertices, m->triangles);
  rtcAttachGeometry(m->scene, g);
  // Attaching gave the scene its own reference, so after this release the geometry lives as long
  // as the scene.
  rtcReleaseGeometry(g);
  rtcCommitScene(m->scene);
  slot = std::move(m);
  return *slot;
}

// Builds one geometry for the spheres, one for the boxes and one per non-empty mesh reference.
// Shapes are copied at this moment, while materials and planes are read from the world at each
// hit, so its lists must keep their order afterwards.
embree_accel::embree_accel(embree_context &context, world &w)
    : world_(w), scene_(rtcNewScene(context.device())) {
  RTCDevice device = context.device();
  if (!w.spheres.empty()) {
    // Points go in as x, y, z, radius in the order of w.spheres, so the primitive id of a hit is
    // the sphere's index.
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_SPHERE_POINT);
    float *v =
        new_buffer<float>(g, RTC_BUFFER_TYPE_VERTEX, RTC_FORMAT_FLOAT4, 4 * sizeof(float), w.spheres.size());
    for (const sphere_prim &s : w.spheres)
      *v++ = float(s.centre.x), *v++ = float(s.centre.y), *v++ = float(s.centre.z), *v++ = float(s.radius);
    rtcCommitGeometry(g);
    add(g, {part::spheres, 0});
  }
  if (!w.boxes.empty()) {
    // Twelve triangles a box, two for each face.
    std::vector<float> vertices;
    std::vector<unsigned> triangles;
    // A corner's number is built from bits: 4 for high x, 2 for high y, 1 for high z. Corner 5 is
    // thus high x, low y, high z, and the first two triangles, on corners 0 to 3, form the low x
    // face.
    static const unsigned faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                          {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    for (const box_prim &b : w.boxes) {
      unsigned first = unsigned(vertices.size() / 3);
      for (int k = 0; k < 8; ++k)
        vertices.insert(vertices.end(), {float(k & 4 ? b.high.x : b.low.x), float(k & 2 ? b.high.y : b.low.y),
                                         float(k & 1 ? b.high.z : b.low.z)});
      // Each box owns eight consecutive vertices: for the third box first is 16, and {4, 6, 7}
      // becomes {20, 22, 23}. Its twelve triangles stay together too, which lets surface() find
      // the box by dividing by 12.
      for (const auto &f : faces)
        triangles.insert(triangles.end(), {first + f[0], first + f[1], first + f[2]});
    }
    add(triangle_geometry(device, vertices, triangles), {part::boxes, 0});
  }
  for (size_t i = 0; i < w.mesh_refs.size(); ++i) {
    const mesh_ref &ref = w.mesh_refs[i];
    const mesh_accel &m = context.mesh(*ref.source);
    // Skipped references leave no geometry, so geometry ids and mesh_refs indices can differ; that
    // is why the entry carries i.
    if (m.triangles.empty()) continue;
    if (m.triangles.size() / 3 < instance_from) {
      // A small mesh costs less to place anew than an instance costs each ray.
      std::vector<float> placed = m.vertices;
      // A placement is an offset and nothing else. Directions do not change, so surface() can use
      // the object-space normals and edges as they are.
      for (size_t k = 0; k < placed.size(); k += 3)
        placed[k] += float(ref.offset.x), placed[k + 1] += float(ref.offset.y),
            placed[k + 2] += float(ref.offset.z);
      add(triangle_geometry(device, placed, m.triangles), {part::mesh, int(i), &m});
      continue;
    }
    // A large mesh's own scene is built once; a mesh that moves only moves its instance.
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_INSTANCE);
    rtcSetGeometryInstancedScene(g, m.scene);
    // Column-major: three identity columns, then the offset as the fourth.
    const float transform[12] = {
        1, 0, 0, 0, 1, 0, 0, 0, 1, float(ref.offset.x), float(ref.offset.y), float(ref.offset.z)};
    rtcSetGeometryTransform(g, 0, RTC_FORMAT_FLOAT3X4_COLUMN_MAJOR, transform);
    rtcCommitGeometry(g);
    add(g, {part::mesh, int(i), &m});
  }
  // The commit builds the hierarchy over everything attached above; it has to come after the last
  // add() and before the first ray.
  rtcCommitScene(scene_);
  w.accel = this;
}

embree_accel::~embree_accel() {
  rtcReleaseScene(scene_);
}

// Takes over the caller's reference to the geometry. The table is indexed by the id Embree hands
// out, and any gap is filled with a placeholder whose index is -1.
void embree_accel::add(RTCGeometry g, entry e) {
  unsigned id = rtcAttachGeometry(scene_, g);
  rtcReleaseGeometry(g);
  if (entries_.size() <= id) entries_.resize(id + 1, {part::spheres, -1});
  entries_[id] = e;
}

// Planes are few and unbounded, so no hierarchy of bounds helps with them: they are tested first, and the
// nearest one shortens the ray that Embree casts.
int embree_accel::nearest_plane(const ray &r, double lo, double &hi) const {
  int nearest = -1;
  for (size_t i = 0; i < world_.planes.size(); ++i) {
    double t = plane_distance(world_.planes[i], r.origin, r.direction);
    // Both limits are exclusive, and on a tie the earlier plane stays. Planes at 5, 3 and 4 with
    // lo 0 and hi 10: hi drops to 5, then 3, the last is refused, and the result is 1.
    if (t > lo && t < hi) hi = t, nearest = int(i);
  }
  return nearest;
}

// The local hi is cut to the nearest plane before the cast, so whatever Embree then finds lies in
// front of that plane and wins without a comparison. The hit record is left untouched when the
// result is false.
bool embree_accel::intersect(const ray &r, double lo, double hi, hit_record &hit) const {
  int plane = nearest_plane(r, lo, hi);
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRayHit rh;
  rh.ray = embree_ray(r, lo, hi);
  // Embree writes the hit fields when it finds something, so they must start out invalid for a
  // miss to be recognised.
  rh.hit.geomID = rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
  rtcIntersect1(scene_, &context, &rh);
  if (rh.hit.geomID != RTC_INVALID_GEOMETRY_ID) {
    surface(r, rh, hit);
    return true;
  }
  if (plane < 0) return false;
  const plane_prim &p = world_.planes[size_t(plane)];
  // By now hi is the plane's distance, set by nearest_plane.
  hit.distance = hi;
  hit.point = r.origin + r.direction * hi;
  hit.material = p.material;
  plane_surface(p, hit);
  return true;
}

// Any obstacle will do, so a plane in range settles the answer without a cast.
bool embree_accel::occluded(const ray &r, double lo, double hi) const {
  if (nearest_plane(r, lo, hi) >= 0) return true;
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  RTCRay e = embree_ray(r, lo, hi);
  rtcOccluded1(scene_, &context, &e);
  // Embree marks an occluded ray by setting tfar to minus infinity and otherwise leaves it alone.
  return e.tfar < 0;
}

void embree_accel::surface(const ray &r, const RTCRayHit &rh, hit_record &hit) const {
  bool instanced = rh.hit.instID[0] != RTC_INVALID_GEOMETRY_ID;
  // For a hit inside an instance, geomID counts within the mesh's own scene; the id in this scene,
  // which indexes the table, is instID[0].
  const entry &e = entries_[instanced ? rh.hit.instID[0] : rh.hit.geomID];
  hit.distance = rh.ray.tfar;
  hit.point = r.origin + r.direction * hit.distance;
  unsigned prim = rh.hit.primID;
  switch (e.kind) {
    case part::spheres: {
      const sphere_prim &s = world_.spheres[prim];
      hit.material = s.material;
      sphere_surface(s, hit);
      break;
    }
    case part::boxes: {
      const box_prim &b = world_.boxes[prim / 12];
      hit.material = b.material;
      // The face is the one across the axis of its normal, on the side of the box the point lies.
      vec3 ng{rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z};
      int axis = std::fabs(ng.x) >= std::fabs(ng.y) && std::fabs(ng.x) >= std::fabs(ng.z) ? 0
                 : std::fabs(ng.y) >= std::fabs(ng.z)                                     ? 1
                                                                                          : 2;
      // Taking the side from the point makes the normal face outward even for a ray that starts
      // inside. On a box from x = 0 to 2, a point at x = 1.999 lies past the centre 1 and gets
      // (1,0,0).
      double centre = (component(b.low, axis) + component(b.high, axis)) / 2;
      vec3 n{};
      (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = component(hit.point, axis) >= centre ? 1 : -1;
      hit.normal = n;
      box_uv(b.low, b.high, axis, hit);
      break;
    }
    case part::mesh: {
      const mesh_accel &m = *e.mesh;
      // The material belongs to the reference, so placements of one mesh can differ in it.
      hit.material = world_.mesh_refs[size_t(e.index)].material;
      const unsigned *corner = &m.triangles[3 * size_t(prim)];
      vec3 a = at(m.vertices, corner[0]), b = at(m.vertices, corner[1]), c = at(m.vertices, corner[2]);
      vec3 face = normalize(cross(b - a, c - a));
      // Embree's u and v weigh the second and third corners; the first gets the rest. With u = 0.2
      // and v = 0.3, w is 0.5.
      double u = rh.hit.u, v = rh.hit.v, w = 1 - u - v;
      vec3 n{};
      const double weights[3] = {w, u, v};
      for (int k = 0; k < 3; ++k) {
        vec3 vn = at(m.normals, corner[k]);
        // A vertex normal far from this face belongs to a crease: the face's own normal shades that corner.
        if (m.crease && dot(vn, face) < crease_cosine) vn = face;
        n += vn * weights[k];
      }
      // Blending differing normals shortens the sum and can cancel it altogether, so it is made
      // unit again, or replaced by the face's normal.
      hit.normal = length(n) > 0 ? normalize(n) : face;
      if (!m.uvs.empty()) {
        const float *ta = &m.uvs[2 * size_t(corner[0])], *tb = &m.uvs[2 * size_t(corner[1])],
                    *tc = &m.uvs[2 * size_t(corner[2])];
        hit.u = w * ta[0] + u * tb[0] + v * tc[0];
        hit.v = w * ta[1] + u * tb[1] + v * tc[1];
        // Both edges start at the first corner, so the coordinate differences are taken from that
        // corner as well.
        hit.grad_u = face_gradient(b - a, c - a, tb[0] - ta[0], tc[0] - ta[0]);
        hit.grad_v = face_gradient(b - a, c - a, tb[1] - ta[1], tc[1] - ta[1]);
        hit.curvature = 0;
      } else {
        // The face's normal, not the blended one, sets the projection, so all points of a triangle
        // share one projection plane.
        planar_uv(hit.point, face, 1, hit);
      }
      break;
    }
  }
}

}  // namespace krender
