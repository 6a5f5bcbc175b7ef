// Fuzz target: PLY files of any bytes parsed into a mesh whose face indices must all name vertices and whose
// lists must agree in length; and the same bytes as the corners of one polygon, split into triangles that
// must be exactly two fewer than its corners and name only its corners.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ply_reader.h"
#include "polygon_split.h"

namespace {

void parse(const uint8_t *data, size_t size) {
  kscene::mesh_geometry mesh;
  std::string error;
  if (!kscene::parse_ply(std::string_view(reinterpret_cast<const char *>(data), size), mesh, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return;
  }
  size_t count = mesh.vertex_count();
  for (unsigned f : mesh.faces)
    if (f >= count) std::abort();
  for (float c : mesh.vertices)
    if (!std::isfinite(c)) std::abort();
  if (mesh.faces.size() % 3 || (!mesh.normals.empty() && mesh.normals.size() != 3 * count) ||
      (!mesh.uvs.empty() && mesh.uvs.size() != 2 * count) ||
      (!mesh.corner_uvs.empty() && mesh.corner_uvs.size() != 2 * mesh.faces.size()))
    std::abort();
}

void split(const uint8_t *data, size_t size) {
  size_t corners = std::min<size_t>(size / 12, 2000);
  std::vector<float> xyz(3 * corners);
  std::memcpy(xyz.data(), data, xyz.size() * sizeof(float));
  for (float &c : xyz)
    if (!std::isfinite(c)) c = 0;
  std::vector<unsigned> triangles;
  kscene::split_polygon(xyz.data(), corners, triangles);
  if (triangles.size() != (corners >= 3 ? 3 * (corners - 2) : 0)) std::abort();
  for (unsigned k : triangles)
    if (k >= corners) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  parse(data, size);
  split(data, size);
  return 0;
}
