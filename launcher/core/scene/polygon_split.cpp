// Ear clipping in the polygon's dominant plane, with a fan for convex polygons (nearly all of them).
#include "polygon_split.h"

#include <cmath>

namespace kscene {
namespace {

constexpr size_t max_clipped = 1024;

struct point2 {
  double x, y;
};

double turn(point2 a, point2 b, point2 c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool inside_triangle(point2 p, point2 a, point2 b, point2 c) {
  // On an edge counts as inside: an ear may not touch another corner.
  return turn(a, b, p) >= 0 && turn(b, c, p) >= 0 && turn(c, a, p) >= 0;
}

void fan(const std::vector<unsigned> &corners, std::vector<unsigned> &triangles) {
  for (size_t k = 2; k < corners.size(); ++k)
    triangles.insert(triangles.end(), {corners[0], corners[k - 1], corners[k]});
}

}  // namespace

void split_polygon(const float *xyz, size_t corners, std::vector<unsigned> &triangles) {
  if (corners < 3) return;
  if (corners == 3) {
    triangles.insert(triangles.end(), {0, 1, 2});
    return;
  }
  // The polygon's normal by Newell's method: its largest axis is dropped to flatten the polygon.
  double nx = 0, ny = 0, nz = 0;
  for (size_t i = 0; i < corners; ++i) {
    const float *a = xyz + 3 * i, *b = xyz + 3 * ((i + 1) % corners);
    nx += (double(a[1]) - b[1]) * (double(a[2]) + b[2]);
    ny += (double(a[2]) - b[2]) * (double(a[0]) + b[0]);
    nz += (double(a[0]) - b[0]) * (double(a[1]) + b[1]);
  }
  int drop = std::fabs(nx) >= std::fabs(ny) && std::fabs(nx) >= std::fabs(nz) ? 0
             : std::fabs(ny) >= std::fabs(nz)                                 ? 1
                                                                              : 2;
  double sign = (drop == 0 ? nx : drop == 1 ? ny : nz) < 0 ? -1 : 1;
  int ax = (drop + 1) % 3, ay = (drop + 2) % 3;
  std::vector<point2> p(corners);
  // Flattened so that the polygon runs counter-clockwise.
  for (size_t i = 0; i < corners; ++i) p[i] = {xyz[3 * i + ax], sign * xyz[3 * i + ay]};
  std::vector<unsigned> left(corners);
  for (size_t i = 0; i < corners; ++i) left[i] = unsigned(i);

  bool convex = true;
  for (size_t i = 0; i < corners && convex; ++i)
    convex = turn(p[i], p[(i + 1) % corners], p[(i + 2) % corners]) >= 0;
  // Cutting ears costs up to the cube of the corners: a polygon of more than max_clipped is fanned.
  if (convex || corners > max_clipped) return fan(left, triangles);

  size_t misses = 0;
  for (size_t i = 0; left.size() > 3;) {
    size_t n = left.size();
    unsigned a = left[(i + n - 1) % n], b = left[i % n], c = left[(i + 1) % n];
    bool ear = turn(p[a], p[b], p[c]) > 0;
    for (size_t k = 0; ear && k < n; ++k) {
      unsigned q = left[k];
      if (q == a || q == b || q == c) continue;
      // Only corners that turn the other way can lie inside an ear.
      if (turn(p[left[(k + n - 1) % n]], p[q], p[left[(k + 1) % n]]) > 0) continue;
      ear = !inside_triangle(p[q], p[a], p[b], p[c]);
    }
    if (ear) {
      triangles.insert(triangles.end(), {a, b, c});
      left.erase(left.begin() + long(i % n));
      misses = 0;
      i = i % (n - 1);
    } else if (++misses > n) {
      // Twisted or self-touching: no ear anywhere.
      break;
    } else {
      i = (i + 1) % n;
    }
  }
  fan(left, triangles);
}

}  // namespace kscene
