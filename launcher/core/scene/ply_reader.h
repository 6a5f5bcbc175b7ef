// PLY polygon files (ASCII and binary of either byte order) read into a mesh: positions, optional normals and
// texture coordinates, polygons split into triangles.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kscene {

struct ply_mesh {
  std::vector<double> vertices;  // x y z per vertex
  std::vector<int> faces;        // three vertex indices per triangle
  std::vector<float> normals;    // x y z per vertex, or empty
  std::vector<float> uvs;        // u v per vertex, or empty
};

// Parses the bytes of a PLY file; false with a message saying what is wrong and where. Memory stays within
// what the bytes can hold: counts the data cannot fill are refused before anything is allocated for them.
bool parse_ply(std::string_view bytes, ply_mesh &mesh, std::string &error);

// Reads and parses a PLY file (a regular file only); false with a message naming the file.
bool read_ply(const std::string &path, ply_mesh &mesh, std::string &error);

}  // namespace kscene
