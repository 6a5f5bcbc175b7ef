// PLY files into meshes: the three encodings give the same mesh, polygons become triangles, normals and
// texture coordinates come along, and bad files are refused with the reason.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "flib/bytes.h"
#include "ply_reader.h"

namespace {

using kscene::parse_ply;
using ply_mesh = kscene::mesh_geometry;

// A unit cube: 8 corners, 6 quads.
const float cube_vertices[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
const int cube_faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                              {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};

// The cube as a PLY file in the encoding, with the extra header lines before end_header.
std::string cube(const std::string &encoding, const std::string &extra = "") {
  std::string text =
      "ply\nformat " + encoding +
      " 1.0\ncomment a cube\nelement vertex 8\nproperty float x\n"
      "property float y\nproperty float z\nelement face 6\nproperty list uchar int vertex_indices\n" +
      extra + "end_header\n";
  auto put32 = [&](uint32_t v) {
    uint8_t b[4];
    encoding == "binary_big_endian" ? fl_put_be32(b, v) : fl_put_le32(b, v);
    text.append(reinterpret_cast<char *>(b), 4);
  };
  for (const auto &v : cube_vertices)
    for (int k = 0; k < 3; ++k) {
      float c = v[k];
      if (encoding == "ascii") {
        text += std::to_string(c) + (k == 2 ? "\n" : " ");
      } else {
        uint32_t bits;
        std::memcpy(&bits, &c, 4);
        put32(bits);
      }
    }
  for (const auto &f : cube_faces) {
    if (encoding == "ascii") {
      text += "4 " + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " + std::to_string(f[2]) + " " +
              std::to_string(f[3]) + "\n";
    } else {
      text += char(4);
      for (int i : f) put32(uint32_t(i));
    }
  }
  return text;
}

TEST(ply, EveryEncodingGivesTheSameMesh) {
  for (const char *encoding : {"ascii", "binary_little_endian", "binary_big_endian"}) {
    ply_mesh mesh;
    std::string error;
    ASSERT_TRUE(parse_ply(cube(encoding), mesh, error)) << encoding << ": " << error;
    ASSERT_EQ(mesh.vertices.size(), 24u) << encoding;
    for (int v = 0; v < 8; ++v)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(mesh.vertices[size_t(3 * v + k)], cube_vertices[v][k]) << encoding;
    // Each quad becomes a fan of two triangles from its first corner.
    ASSERT_EQ(mesh.faces.size(), 36u) << encoding;
    EXPECT_EQ(std::vector<unsigned>(mesh.faces.begin(), mesh.faces.begin() + 6),
              (std::vector<unsigned>{0, 3, 2, 0, 2, 1}));
    EXPECT_TRUE(mesh.normals.empty());
    EXPECT_TRUE(mesh.uvs.empty());
  }
}

TEST(ply, NormalsAndTextureCoordinatesComeAlong) {
  std::string text =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty double x\nproperty double y\nproperty double z\n"
      "property float nx\nproperty float ny\nproperty float nz\nproperty float s\nproperty float t\n"
      "element edge 1\nproperty int vertex1\nproperty int vertex2\n"
      "element face 1\nproperty list uchar uint vertex_index\nend_header\n"
      "0 0 0 0 0 2 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1\n3 0 1 2\n";
  ply_mesh mesh;
  std::string error;
  ASSERT_TRUE(parse_ply(text, mesh, error)) << error;
  EXPECT_EQ(mesh.faces, (std::vector<unsigned>{0, 1, 2}));
  EXPECT_EQ(mesh.normals, (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));  // made unit length
  EXPECT_EQ(mesh.uvs, (std::vector<float>{0, 0, 1, 0, 0, 1}));
}

TEST(ply, BadFilesAreRefusedWithTheReason) {
  std::string good = cube("binary_little_endian");
  std::string big_count = good;
  big_count.replace(big_count.find("vertex 8"), 8, "vertex 4000000000");
  std::string bad_index = cube("ascii");
  bad_index.replace(bad_index.rfind("4 0 4 7 3"), 9, "4 0 4 7 9");
  struct row {
    const char *what;
    std::string bytes;
    const char *error;
  } rows[] = {
      {"not PLY", "hello", "not a PLY file"},
      {"unknown encoding", "ply\nformat binary_middle_endian 1.0\nend_header\n", "unknown format"},
      {"counts the file cannot hold", big_count, "declares 4000000000 items, more than the file holds"},
      {"truncated body", good.substr(0, good.size() - 10), "element \"face\" item 5"},
      {"face naming no vertex", bad_index, "face 5 names vertex 9, which does not exist"},
      {"no z",
       "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nend_header\n1 2\n",
       "the vertices have no x, y and z"},
      {"faces first",
       "ply\nformat ascii 1.0\nelement face 1\nproperty list uchar int vertex_indices\nelement vertex 1\n"
       "property float x\nproperty float y\nproperty float z\nend_header\n3 0 0 0\n0 0 0\n",
       "faces come before the vertices"},
      {"not a number",
       "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty "
       "float z\nend_header\n1 two 3\n",
       "line 8: \"two\" is not a number"},
      {"unknown type", "ply\nformat ascii 1.0\nelement vertex 1\nproperty quad x\nend_header\n",
       "unknown property type \"quad\""},
  };
  for (const row &r : rows) {
    ply_mesh mesh;
    std::string error;
    EXPECT_FALSE(parse_ply(r.bytes, mesh, error)) << r.what;
    EXPECT_NE(error.find(r.error), std::string::npos) << r.what << ": " << error;
  }
}

}  // namespace
