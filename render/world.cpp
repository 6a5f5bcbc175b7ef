// The scene model evaluated at one time into the tracer's world.
#include "world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace krender {
namespace {

using kscene::node;
using kscene::node_kind;

vec3 triple(const node &n, const char *x, const char *y, const char *z, double t) {
  return {n.value(x, t), n.value(y, t), n.value(z, t)};
}

vec3 translate(const node &n, double t) {
  return triple(n, "translateX", "translateY", "translateZ", t);
}

void tangents(vec3 normal, vec3 &u, vec3 &v) {
  // The helper must not be nearly parallel to the normal, or the cross product shrinks towards
  // zero and u has no direction. For the normal (0, 1, 0) the x axis is used, giving u = (0, 0, 1)
  // and v = (1, 0, 0).
  vec3 helper = std::fabs(normal.y) < 0.9 ? vec3{0, 1, 0} : vec3{1, 0, 0};
  u = normalize(cross(helper, normal));
  v = cross(normal, u);
}

}  // namespace

placement placement_of(const kscene::node &n, double t) {
  placement p;
  p.offset = translate(n, t);
  p.scale = n.ply_scale;
  double a[3] = {n.value("rotateX", t), n.value("rotateY", t), n.value("rotateZ", t)};
  // Turned about x first, then y, then z: the rotation is Rz * Ry * Rx.
  double c[3], s[3];
  for (int k = 0; k < 3; ++k) {
    double r = a[k] * M_PI / 180;
    c[k] = std::cos(r), s[k] = std::sin(r);
  }
  // With rotateZ at 90 and the others at 0, the rows are (0, -1, 0), (1, 0, 0) and (0, 0, 1), so
  // (1, 0, 0) turns into (0, 1, 0).
  double m[3][3] = {
      {c[1] * c[2], s[0] * s[1] * c[2] - c[0] * s[2], c[0] * s[1] * c[2] + s[0] * s[2]},
      {c[1] * s[2], s[0] * s[1] * s[2] + c[0] * c[2], c[0] * s[1] * s[2] - s[0] * c[2]},
      {-s[1], s[0] * c[1], c[0] * c[1]},
  };
  std::memcpy(p.turn, m, sizeof m);
  return p;
}

world build_world(const kscene::scene_model &scene, double t,
                  const std::function<bool(const std::string &)> &renders, texture_cache &textures,
                  std::vector<std::string> *missing, bool reference_triangles) {
  world w;
  // This must go in first: material_of answers 0 for a name it does not find, and shade falls back
  // to 0 too. Materials of the scene start at 1.
  w.materials.push_back(material_data{});
  std::map<std::string, int> material_index;
  for (const node *m : scene.of_kind(node_kind::material)) {
    material_data d;
    d.colour = triple(*m, "colorR", "colorG", "colorB", t);
    d.diffuse = m->value("diffuse", t);
    d.specular = m->value("specular", t);
    d.shininess = std::max(1.0, m->value("shininess", t));
    // shade mixes with the weights reflectivity and 1 - reflectivity, which stay between 0 and 1
    // only with this clamp.
    d.reflectivity = std::clamp(m->value("reflectivity", t), 0.0, 1.0);
    d.ambient = m->value("ambient", t);
    if (!m->texture.empty()) {
      // The cache owns the texture, so it must outlive the world. On failure the pointer stays
      // null and shade uses the plain colour; two materials naming the same unreadable file add it
      // to missing twice.
      d.tex = textures.get(m->texture);
      if (!d.tex && missing) missing->push_back(m->texture);
    }
    material_index[m->name] = int(w.materials.size());
    w.materials.push_back(d);
  }
  auto material_of = [&](const node &n) {
    auto it = material_index.find(n.material);
    return it == material_index.end() ? 0 : it->second;
  };

  for (const node &n : scene.nodes()) {
    switch (n.kind) {
      case node_kind::sphere:
        if (renders(n.name))
          w.spheres.push_back({translate(n, t), std::fabs(n.value("radius", t)), material_of(n)});
        break;
      case node_kind::plane:
        if (renders(n.name)) {
          plane_prim p;
          p.point = translate(n, t);
          p.normal = normalize(triple(n, "normalX", "normalY", "normalZ", t));
          // normalize returns zero for a zero vector, so a plane without a usable normal faces up.
          // This has to come before tangents, which needs a unit normal.
          if (length(p.normal) == 0) p.normal = {0, 1, 0};
          tangents(p.normal, p.tangent_u, p.tangent_v);
          p.uv_scale = n.value("uvScale", t);
          if (p.uv_scale == 0) p.uv_scale = 1;
          p.material = material_of(n);
          w.planes.push_back(p);
        }
        break;
      case node_kind::box:
        if (renders(n.name)) {
          vec3 c = translate(n, t), half = triple(n, "sizeX", "sizeY", "sizeZ", t) * 0.5;
          // A negative size would swap low and high. Centre 1 with sizeX -4 gives a half of 2 and
          // a box from -1 to 3.
          half = {std::fabs(half.x), std::fabs(half.y), std::fabs(half.z)};
          w.boxes.push_back({c - half, c + half, material_of(n)});
        }
        break;
      case node_kind::mesh:
        if (renders(n.name) && n.geometry && !n.geometry->faces.empty()) {
          placement place = placement_of(n, t);
          // Recorded whether or not triangles are wanted, hence before the break. It keeps a
          // pointer to the node, so the scene must stay in place while the world is in use.
          w.mesh_refs.push_back({&n, place, material_of(n)});
          if (!reference_triangles) break;
          mesh_prim m;
          constexpr double inf = std::numeric_limits<double>::infinity();
          // The bounds start inside out, so that the first vertex sets both low and high.
          m.low = {inf, inf, inf};
          m.high = {-inf, -inf, -inf};
          m.first = int(w.triangles.size());
          const kscene::mesh_geometry &g = *n.geometry;
          auto vertex = [&](unsigned i) {
            return place.point({g.vertices[3 * size_t(i)], g.vertices[3 * size_t(i) + 1], g.vertices[3 * size_t(i) + 2]});
          };
          // Indices left over after the last full three are ignored: 7 of them make two triangles.
          for (size_t f = 0; f + 2 < g.faces.size(); f += 3) {
            vec3 a = vertex(g.faces[f]), b = vertex(g.faces[f + 1]), c = vertex(g.faces[f + 2]);
            triangle_prim tri{a, b - a, c - a, normalize(cross(b - a, c - a)), material_of(n)};
            if (length(tri.normal) == 0) continue;  // a degenerate face has no surface
            w.triangles.push_back(tri);
            for (vec3 v : {a, b, c}) {
              m.low = {std::min(m.low.x, v.x), std::min(m.low.y, v.y), std::min(m.low.z, v.z)};
              m.high = {std::max(m.high.x, v.x), std::max(m.high.y, v.y), std::max(m.high.z, v.z)};
            }
          }
          m.count = int(w.triangles.size()) - m.first;
          if (m.count > 0) w.meshes.push_back(m);
        }
        break;
      // Lights are added without asking renders, which decides on geometry only.
      case node_kind::point_light:
      case node_kind::directional_light: {
        light_data l;
        l.directional = n.kind == node_kind::directional_light;
        l.colour = triple(n, "colorR", "colorG", "colorB", t) * n.value("intensity", t);
        l.shadows = n.value("shadows", t) != 0;
        if (l.directional) {
          l.direction = normalize(triple(n, "directionX", "directionY", "directionZ", t));
          if (length(l.direction) == 0) l.direction = {0, -1, 0};
        } else {
          l.position = translate(n, t);
          l.decay = n.value("decay", t);
        }
        w.lights.push_back(l);
        break;
      }
      default:
        break;
    }
  }
  return w;
}

}  // namespace krender
