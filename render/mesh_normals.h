// Shading normals of meshes without normals of their own: smooth across gentle edges, sharp at creases.
#pragma once

#include <cstddef>
#include <vector>

namespace krender {

// Normals by slot (x y z each) and which slot each triangle corner takes. Slot v is the first normal of
// vertex v; a vertex on a crease has further slots after the vertices.
struct shading_normals {
  std::vector<float> normals;
  std::vector<unsigned>
      corners;  // per corner of each triangle; empty when every corner takes its vertex's slot
};

// Each corner gets the area-weighted mean of the faces around its vertex that turn less than the crease
// angle from its own face, either way round (so that faces wound against their neighbours still join
// smoothly), pointing to its own face's side.
shading_normals crease_normals(const float *vertices, size_t vertex_count, const unsigned *triangles,
                               size_t triangle_count, double crease_degrees);

}  // namespace krender
