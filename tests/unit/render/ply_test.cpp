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
// Each quad runs anticlockwise seen from outside the cube. The last one, 0 4 7 3, is face 5, the
// one that the rows for a bad index and a truncated body spoil.
const int cube_faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                              {2, 3, 7, 6}, {1, 2, 6, 5}, {0, 4, 7, 3}};

// The cube as a PLY file in the encoding, with the extra header lines before end_header.
std::string cube(const std::string &encoding, const std::string &extra = "") {
  // The header has to agree with the body built below: 8 vertices of three floats, then 6 faces,
  // each a one-byte count and 32-bit indices.
  std::string text =
      "ply\nformat " + encoding +
      " 1.0\ncomment a cube\nelement vertex 8\nproperty float x\n"
      "property float y\nproperty float z\nelement face 6\nproperty list uchar int vertex_indices\n" +
      extra + "end_header\n";
  // Appends four bytes to the text in the order the encoding asks for. Whatever is not big-endian
  // is written little-endian; the ASCII branches don't call it.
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
        // The float's bits go through an integer so that put32 can order its bytes like those of
        // an index.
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
      // The count is a single byte, as uchar declares, so a binary face takes 1 + 4 * 4 = 17
      // bytes.
      text += char(4);
      for (int i : f) put32(uint32_t(i));
    }
  }
  return text;
}

// The cube's coordinates are all 0 or 1, which survive both the text and the binary form exactly,
// so the values are compared without a tolerance. The sizes are 8 * 3 = 24 coordinates and 6 * 2 *
// 3 = 36 indices.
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
    // The file has neither normals nor texture coordinates, and the reader must leave the lists
    // empty rather than fill them in.
    EXPECT_TRUE(mesh.normals.empty());
    EXPECT_TRUE(mesh.uvs.empty());
  }
}

TEST(ply, NormalsAndTextureCoordinatesComeAlong) {
  // The edge element sits between the vertices and the faces, and its line "0 1" has to be stepped
  // over for the face to be read rightly. The coordinates are doubles, and the index list goes by
  // vertex_index here, not vertex_indices as in the cube.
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
  // The first vertex has the normal 0 0 2, which must come back as 0 0 1.
  EXPECT_EQ(mesh.normals, (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));  // made unit length
  EXPECT_EQ(mesh.uvs, (std::vector<float>{0, 0, 1, 0, 0, 1}));
}

TEST(ply, BadFilesAreRefusedWithTheReason) {
  // The truncated row cuts 10 bytes off this file. The last face has 17, so 7 are left: its count,
  // one index and half of the next. That is why the error names item 5.
  std::string good = cube("binary_little_endian");
  std::string big_count = good;
  // The count still fits in 32 unsigned bits, but the body holds just 8 vertices. The reader has
  // to weigh the count against the file's size instead of relying on it.
  big_count.replace(big_count.find("vertex 8"), 8, "vertex 4000000000");
  std::string bad_index = cube("ascii");
  // Searching from the end finds the last face's line. Vertices run from 0 to 7, so 9 names none.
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
    // Looks for a part of the message, so the reader may put more text around the reason.
    EXPECT_NE(error.find(r.error), std::string::npos) << r.what << ": " << error;
  }
}

}  // namespace

namespace {

const char *const triangle_header =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n";

// ASCII bodies hold one item a line: a value too many or too few is refused by its line, never read into
// the next item.
TEST(ply, AsciiLinesHoldOneItemEach) {
  // A surplus is reported by its first value and the number of those after it: "0 0 0 7" gives "7"
  // and 0 more.
  struct row {
    const char *what;
    std::string body;
    const char *error;  // null: read
  } rows[] = {
      {"one item a line", "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", nullptr},
      {"blank lines between items", "0 0 0\n\n1 0 0\r\n0 1 0\n\n3 0 1 2\n\n", nullptr},
      {"a number too many", "0 0 0 7\n1 0 0\n0 1 0\n3 0 1 2\n",
       "line 10: element \"vertex\" item 0 has more values than its properties take (\"7\" and 0 more)"},
      {"a number too few", "0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "line 10: element \"vertex\" item 0 has too few values"},
      {"two items on one line", "0 0 0 1 0 0\n0 1 0\n3 0 1 2\n", "line 10: element \"vertex\" item 0 has more"},
      {"a list longer than its line", "0 0 0\n1 0 0\n0 1 0\n4 0 1 2\n",
       "the list \"vertex_indices\" holds 4 values, more than its line holds"},
      {"an index that is not whole", "0 0 0\n1 0 0\n0 1 0\n3 0 1.5 2\n", "line 13: \"1.5\" is not a whole number"},
  };
  for (const row &r : rows) {
    ply_mesh mesh;
    std::string error;
    bool ok = parse_ply(std::string(triangle_header) + r.body, mesh, error);
    // A row without an error must be read as the one triangle. The continue keeps its null pointer
    // away from the search below.
    if (!r.error) {
      EXPECT_TRUE(ok) << r.what << ": " << error;
      EXPECT_EQ(mesh.faces, (std::vector<unsigned>{0, 1, 2})) << r.what;
      // The x of the second vertex, which shows that its values came from its own line.
      EXPECT_EQ(mesh.vertices[3], 1.0f) << r.what;
      continue;
    }
    EXPECT_FALSE(ok) << r.what;
    EXPECT_NE(error.find(r.error), std::string::npos) << r.what << ": " << error;
  }
}

// Headers other readers take: a comment holding "end_header", lines ending in CR alone (ASCII and binary),
// and faces naming vertices by float indices; their texture coordinates per face corner come along.
TEST(ply, HeadersAndIndicesAsOtherReadersReadThem) {
  // One mesh takes all the results, so each successful parse has to replace what the one before
  // left; if it added to it, the counts and lists compared below would not match.
  ply_mesh mesh;
  std::string error;
  std::string commented = cube("ascii", "comment the line end_header ends the header\n");
  ASSERT_TRUE(parse_ply(commented, mesh, error)) << error;
  EXPECT_EQ(mesh.faces.size(), 36u);

  for (const char *encoding : {"ascii", "binary_little_endian"}) {
    std::string text = cube(encoding);
    // 11 is the length of "end_header" and its line end, so body is the offset of the first byte
    // after the header. Just the line ends before it are changed: in a binary body the same byte
    // value would be data.
    size_t body = text.find("end_header\n") + 11;
    for (size_t i = 0; i < body; ++i)
      if (text[i] == '\n') text[i] = '\r';
    // A binary body beginning with a line-feed byte is not taken for the end of a CR LF line.
    ASSERT_TRUE(parse_ply(text, mesh, error)) << encoding << ": " << error;
    EXPECT_EQ(mesh.vertices, ([] {
                std::vector<float> v;
                for (const auto &c : cube_vertices) v.insert(v.end(), c, c + 3);
                return v;
              }()))
        << encoding;
  }

  // The face line holds two lists: 3 with the indices 0 1 2, then 6 with a pair of texture
  // coordinates for each corner.
  std::string float_indices =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
      "element face 1\nproperty list uchar float vertex_indices\nproperty list uchar float texcoord\nend_header\n"
      "0 0 0\n1 0 0\n0 1 0\n3 0 1 2 6 0 0 1 0 0.5 1\n";
  ASSERT_TRUE(parse_ply(float_indices, mesh, error)) << error;
  EXPECT_EQ(mesh.faces, (std::vector<unsigned>{0, 1, 2}));
  // These are kept by face corner, not by vertex, so they go in corner_uvs and not in uvs.
  EXPECT_EQ(mesh.corner_uvs, (std::vector<float>{0, 0, 1, 0, 0.5f, 1}));
  std::string half = float_indices;
  // The property is a float, so 1.5 is a proper value for its type and is refused later, when it
  // is used as an index. The message therefore names the face and not a line.
  half.replace(half.find("3 0 1 2"), 7, "3 0 1.5 2");
  EXPECT_FALSE(parse_ply(half, mesh, error));
  EXPECT_NE(error.find("face 0 has the vertex index 1.5, which is not a whole number"), std::string::npos) << error;
  std::string short_uvs = float_indices;
  // The list's count matches the values on the line, so the line itself is in order; what fails is
  // that three corners need 6 numbers and get 4.
  short_uvs.replace(short_uvs.find("6 0 0 1 0 0.5 1"), 15, "4 0 0 1 0");
  EXPECT_FALSE(parse_ply(short_uvs, mesh, error));
  EXPECT_NE(error.find("face 0 has 3 corners but 4 texture coordinates"), std::string::npos) << error;
}

// Polygons keep their shape when split: an L-shaped hexagon becomes four triangles that cover the L and
// leave its notch open.
TEST(ply, PolygonsKeepTheirShape) {
  std::string text =
      "ply\nformat ascii 1.0\nelement vertex 6\nproperty float x\nproperty float y\nproperty float z\n"
      "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
      "0 0 0\n2 0 0\n2 1 0\n1 1 0\n1 2 0\n0 2 0\n6 0 1 2 3 4 5\n";
  ply_mesh mesh;
  std::string error;
  ASSERT_TRUE(parse_ply(text, mesh, error)) << error;
  // A polygon of n corners splits into n - 2 triangles, so the six corners give 4 * 3 = 12
  // indices.
  ASSERT_EQ(mesh.faces.size(), 12u);
  double area = 0;
  for (size_t f = 0; f < mesh.faces.size(); f += 3) {
    const float *a = &mesh.vertices[3 * mesh.faces[f]], *b = &mesh.vertices[3 * mesh.faces[f + 1]],
                *c = &mesh.vertices[3 * mesh.faces[f + 2]];
    // Twice the triangle's signed area in the xy plane, positive when it runs anticlockwise like
    // the polygon. The corners (0, 0), (2, 0) and (2, 1) give 2 * 1 - 0 * 2 = 2, an area of 1.
    double twice = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
    EXPECT_GT(twice, 0) << "triangle " << f / 3 << " turns the polygon's way";
    // No triangle reaches into the notch, the square from (1, 1) to (2, 2).
    double cx = (a[0] + b[0] + c[0]) / 3, cy = (a[1] + b[1] + c[1]) / 3;
    // The centre of a triangle lies inside it, so a centre within the notch means the triangle
    // covers part of it.
    EXPECT_FALSE(cx > 1 && cy > 1) << "triangle " << f / 3;
    area += twice / 2;
  }
  // The L is a 2 by 2 square less a 1 by 1 notch: 4 - 1 = 3. A triangle missing or given twice
  // would change the sum.
  EXPECT_DOUBLE_EQ(area, 3);
}

}  // namespace
