// Crease-aware vertex normals: the faces around each vertex compared with each corner's own face.
#include "mesh_normals.h"

#include <cmath>
#include <cstdint>

namespace krender {
namespace {

struct vec3f {
  float x = 0, y = 0, z = 0;
};

inline vec3f operator+(vec3f a, vec3f b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline vec3f operator*(vec3f a, float s) {
  return {a.x * s, a.y * s, a.z * s};
}
inline float dot(vec3f a, vec3f b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Exact equality is enough here: corners of a vertex that add the same faces, with the same signs
// and in the same order, get bit-identical sums and so share a slot.
inline bool same(vec3f a, vec3f b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Above this many faces around one vertex, faces are gathered into a few groups rather than each compared
// with each (a fan of a million faces would otherwise cost a million squared).
constexpr size_t pairwise_limit = 256;
// Bounds the work at a crowded vertex: a million faces need at most 16 million comparisons with
// group seeds.
constexpr size_t most_groups = 16;

}  // namespace

// Works in three passes: a normal per face, the corners listed by vertex, then the sums and slots
// of each vertex. Indices are used unchecked, so each must be below vertex_count, and corner
// numbers must fit in 32 bits.
shading_normals crease_normals(const float *vertices, size_t vertex_count, const unsigned *triangles,
                               size_t triangle_count, double crease_degrees) {
  // Angles are compared by cosine: a crease of 60 degrees gives 0.5, and a larger cosine means a
  // gentler turn.
  const float limit = float(std::cos(crease_degrees * M_PI / 180));
  // Each face's normal weighed by its area, and the length of that (its unit normal is the ratio).
  std::vector<vec3f> weighted(triangle_count);
  std::vector<float> size(triangle_count);
  for (size_t f = 0; f < triangle_count; ++f) {
    const float *a = vertices + 3 * size_t(triangles[3 * f]),
                *b = vertices + 3 * size_t(triangles[3 * f + 1]),
                *c = vertices + 3 * size_t(triangles[3 * f + 2]);
    double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
    double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                   e1[0] * e2[1] - e1[1] * e2[0]};
    // The cross product is twice the triangle's area long; the common factor of two drops out when
    // the sums are normalised.
    weighted[f] = {float(n[0]), float(n[1]), float(n[2])};
    size[f] = float(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
  }
  // A face without area gets a zero vector instead of a division by zero.
  auto unit = [&](size_t f) { return size[f] > 0 ? weighted[f] * (1 / size[f]) : vec3f{}; };

  // The corners around each vertex (corner = 3 * face + k), gathered by vertex.
  std::vector<uint32_t> first(vertex_count + 1, 0);
  // Counting one place up lets the running sum yield starts: counts 2, 0, 3 become 0, 2, 2, 5.
  for (size_t c = 0; c < 3 * triangle_count; ++c) ++first[triangles[c] + 1];
  for (size_t v = 0; v < vertex_count; ++v) first[v + 1] += first[v];
  std::vector<uint32_t> around(3 * triangle_count);
  {
    // A copy of the starts advances as corners are placed, since first must still bound each
    // vertex's run below.
    std::vector<uint32_t> fill(first.begin(), first.end() - 1);
    for (size_t c = 0; c < 3 * triangle_count; ++c) around[fill[triangles[c]]++] = uint32_t(c);
  }

  shading_normals out;
  out.normals.assign(3 * vertex_count, 0.0f);
  out.corners.assign(3 * triangle_count, 0);
  bool extra = false;
  std::vector<vec3f> sums, kept;
  std::vector<unsigned> slots;
  std::vector<vec3f> group_sum, group_seed;
  std::vector<size_t> group_of;
  for (size_t v = 0; v < vertex_count; ++v) {
    size_t begin = first[v], end = first[v + 1], count = end - begin;
    // A vertex that no triangle uses keeps its zero normal.
    if (count == 0) continue;
    sums.assign(count, {});
    if (count <= pairwise_limit) {
      for (size_t i = 0; i < count; ++i) {
        vec3f own = unit(around[begin + i] / 3);
        for (size_t j = 0; j < count; ++j) {
          size_t g = around[begin + j] / 3;
          float c = dot(own, unit(g));
          // A face wound the other way has a negative cosine and is added negated, so that it
          // reinforces the sum instead of cancelling it.
          if (std::fabs(c) >= limit) sums[i] = sums[i] + weighted[g] * (c < 0 ? -1.0f : 1.0f);
        }
        // With a crease above 90 degrees the limit is negative and even a zero vector passes, so a
        // corner without a direction is cleared explicitly.
        if (size[around[begin + i] / 3] == 0) sums[i] = {};
      }
    } else {
      group_sum.clear();
      group_seed.clear();
      group_of.assign(count, 0);
      for (size_t i = 0; i < count; ++i) {
        size_t f = around[begin + i] / 3;
        vec3f own = unit(f);
        size_t best = group_seed.size();
        float best_c = -1;
        for (size_t k = 0; k < group_seed.size(); ++k)
          if (float c = std::fabs(dot(own, group_seed[k])); c > best_c) best_c = c, best = k;
        // The first face always opens a group. Once all groups are taken, a face joins the nearest
        // one even if it turns beyond the crease.
        if (best == group_seed.size() || (best_c < limit && group_seed.size() < most_groups)) {
          best = group_seed.size();
          group_seed.push_back(own);
          group_sum.push_back({});
        }
        group_sum[best] = group_sum[best] + weighted[f] * (dot(own, group_seed[best]) < 0 ? -1.0f : 1.0f);
        group_of[i] = best;
      }
      for (size_t i = 0; i < count; ++i) {
        vec3f own = unit(around[begin + i] / 3);
        vec3f s = group_sum[group_of[i]];
        // The group's sum follows its seed's side, so it is turned to the side of this corner's
        // face.
        sums[i] = dot(s, own) < 0 ? s * -1.0f : s;
      }
    }
    // One slot per different normal at the vertex: the first is the vertex's own.
    kept.clear();
    slots.clear();
    for (size_t i = 0; i < count; ++i) {
      vec3f s = sums[i];
      float l = std::sqrt(dot(s, s));
      // A sum that is zero or whose length overflows gives a zero normal, not NaN.
      vec3f n = l > 0 && std::isfinite(l) ? s * (1 / l) : vec3f{};
      size_t k = 0;
      while (k < kept.size() && !same(kept[k], n)) ++k;
      if (k == kept.size()) {
        kept.push_back(n);
        unsigned slot = unsigned(v);
        if (k > 0) {
          // Further slots go at the end: with 8 vertices the first is 8.
          slot = unsigned(out.normals.size() / 3);
          out.normals.insert(out.normals.end(), {0, 0, 0});
          extra = true;
        }
        out.normals[3 * size_t(slot)] = n.x, out.normals[3 * size_t(slot) + 1] = n.y,
                        out.normals[3 * size_t(slot) + 2] = n.z;
        slots.push_back(slot);
      }
      out.corners[around[begin + i]] = slots[k];
    }
  }
  // Only after the last vertex is it known that no corner left its vertex's slot.
  if (!extra) {
    out.corners.clear();
    out.corners.shrink_to_fit();
  }
  return out;
}

}  // namespace krender
