// Shading normals made for meshes without their own: smooth across gentle edges, sharp across creases,
// and the same whichever way each face is wound.
#include "mesh_normals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using krender::crease_normals;

// A closed cylinder of radius 1 and height 2 with the given sides: a ring of quads and two fans of caps.
struct cylinder {
  std::vector<float> vertices;
  std::vector<unsigned> faces;
  explicit cylinder(int sides) {
    for (int level = 0; level < 2; ++level)
      for (int i = 0; i < sides; ++i) {
        double a = 2 * M_PI * i / sides;
        vertices.insert(vertices.end(), {float(std::cos(a)), float(level * 2 - 1), float(std::sin(a))});
      }
    for (int level = 0; level < 2; ++level) vertices.insert(vertices.end(), {0, float(level * 2 - 1), 0});
    unsigned bottom = unsigned(2 * sides), top = bottom + 1;
    for (int i = 0; i < sides; ++i) {
      unsigned a = unsigned(i), b = unsigned((i + 1) % sides), c = b + unsigned(sides),
               d = a + unsigned(sides);
      faces.insert(faces.end(), {a, c, b, a, d, c, bottom, a, b, top, c, d});
    }
  }
};

// The normal a corner of the face takes.
std::vector<float> corner_normal(const krender::shading_normals &s, const std::vector<unsigned> &faces,
                                 size_t face, int k) {
  unsigned slot = s.corners.empty() ? faces[3 * face + size_t(k)] : s.corners[3 * face + size_t(k)];
  return {s.normals[3 * slot], s.normals[3 * slot + 1], s.normals[3 * slot + 2]};
}

// The side of a cylinder shades alike from its top to its bottom: its corners take none of the caps'
// normals, which meet the side at 90 degrees; the caps stay flat.
TEST(mesh_normals, CreasesKeepFacesApart) {
  cylinder c(32);
  auto s = crease_normals(c.vertices.data(), c.vertices.size() / 3, c.faces.data(), c.faces.size() / 3, 30);
  for (size_t f = 0; f < c.faces.size() / 3; ++f) {
    bool cap = f % 4 >= 2;
    for (int k = 0; k < 3; ++k) {
      std::vector<float> n = corner_normal(s, c.faces, f, k);
      if (cap) {
        EXPECT_NEAR(std::fabs(n[1]), 1, 1e-6) << "cap face " << f;
      } else {
        EXPECT_NEAR(n[1], 0, 1e-6) << "side face " << f;
        EXPECT_NEAR(std::hypot(n[0], n[2]), 1, 1e-6) << "side face " << f;
      }
    }
  }
}

// Faces wound against their neighbours (as in meshes put together from parts) join as smoothly: each
// corner's normal is the same line, pointing to its own face's side.
TEST(mesh_normals, WindingDoesNotMatter) {
  cylinder even(24), mixed(24);
  for (size_t f = 0; f < mixed.faces.size() / 3; f += 3)
    std::swap(mixed.faces[3 * f + 1], mixed.faces[3 * f + 2]);
  auto a = crease_normals(even.vertices.data(), even.vertices.size() / 3, even.faces.data(),
                          even.faces.size() / 3, 30);
  auto b = crease_normals(mixed.vertices.data(), mixed.vertices.size() / 3, mixed.faces.data(),
                          mixed.faces.size() / 3, 30);
  for (size_t f = 0; f < even.faces.size() / 3; ++f)
    for (int k = 0; k < 3; ++k) {
      // The same corner, wherever the swap put it.
      unsigned v = even.faces[3 * f + size_t(k)];
      int at = 0;
      while (mixed.faces[3 * f + size_t(at)] != v) ++at;
      std::vector<float> n = corner_normal(a, even.faces, f, k), m = corner_normal(b, mixed.faces, f, at);
      float sign = f % 3 == 0 ? -1.0f : 1.0f;
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[size_t(i)], sign * n[size_t(i)], 1e-5) << "face " << f;
    }
}

}  // namespace
