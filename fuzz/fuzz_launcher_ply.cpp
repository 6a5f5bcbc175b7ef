// Fuzz target: PLY files of any bytes parsed into a mesh whose face indices must all name vertices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ply_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kscene::mesh_geometry mesh;
  std::string error;
  if (!kscene::parse_ply(std::string_view(reinterpret_cast<const char *>(data), size), mesh, error)) return 0;
  size_t count = mesh.vertex_count();
  for (unsigned f : mesh.faces)
    if (f >= count) std::abort();
  if (mesh.faces.size() % 3 || (!mesh.normals.empty() && mesh.normals.size() != 3 * count) ||
      (!mesh.uvs.empty() && mesh.uvs.size() != 2 * count) ||
      (!mesh.corner_uvs.empty() && mesh.corner_uvs.size() != 2 * mesh.faces.size()))
    std::abort();
  return 0;
}
