// PLY polygon files (ASCII and binary of either byte order) read into a mesh: positions, optional normals and
// texture coordinates (per vertex, or per face corner), polygons split into triangles that keep their shape.
#pragma once

#include <string>
#include <string_view>

#include "mesh_geometry.h"

namespace kscene {

// Parses the bytes of a PLY file; false with a message saying what is wrong and where. Memory stays within
// what the bytes can hold: counts the data cannot fill are refused before anything is allocated for them.
// An ASCII body holds one element item per line; a line with more or fewer values is refused by number.
bool parse_ply(std::string_view bytes, mesh_geometry &mesh, std::string &error);

// Reads and parses a PLY file (a regular file only); false with a message naming the file.
bool read_ply(const std::string &path, mesh_geometry &mesh, std::string &error);

}  // namespace kscene
