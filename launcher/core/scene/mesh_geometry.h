// A mesh's geometry as the scene keeps it and the renderer casts against it: shared by every mesh node made
// from the same file, never changed once made (an edit makes a new one).
#pragma once

#include <cstddef>
#include <vector>

namespace kscene {

struct mesh_geometry {
  std::vector<float> vertices;    // x y z per vertex, in single precision as rays are cast
  std::vector<unsigned> faces;    // three vertex indices per triangle
  std::vector<float> normals;     // x y z per vertex when given (unit), for smooth shading; or empty
  std::vector<float> uvs;         // u v per vertex when given; or empty
  std::vector<float> corner_uvs;  // u v per corner of each triangle (faces' own coordinates); or empty

  size_t vertex_count() const { return vertices.size() / 3; }
  size_t triangle_count() const { return faces.size() / 3; }
  size_t bytes() const {
    return (vertices.capacity() + normals.capacity() + uvs.capacity() + corner_uvs.capacity()) *
               sizeof(float) +
           faces.capacity() * sizeof(unsigned);
  }
};

}  // namespace kscene
