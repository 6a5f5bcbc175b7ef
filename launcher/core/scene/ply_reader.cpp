// The PLY reader: header into element and property tables, then the body in its encoding into a mesh.
#include "ply_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>

#include "flib/bytes.h"

namespace kscene {
namespace {

enum class encoding { ascii, little, big };

struct scalar_type {
  const char *names[2];
  int size;
  bool is_float, is_signed;
};

const scalar_type scalar_types[] = {
    {{"char", "int8"}, 1, false, true},    {{"uchar", "uint8"}, 1, false, false},
    {{"short", "int16"}, 2, false, true},  {{"ushort", "uint16"}, 2, false, false},
    {{"int", "int32"}, 4, false, true},    {{"uint", "uint32"}, 4, false, false},
    {{"float", "float32"}, 4, true, true}, {{"double", "float64"}, 8, true, true},
};

const scalar_type *find_type(const std::string &word) {
  for (const scalar_type &t : scalar_types)
    if (word == t.names[0] || word == t.names[1]) return &t;
  return nullptr;
}

// What a vertex property means to the mesh.
enum class role { none, x, y, z, nx, ny, nz, u, v };

struct role_name {
  const char *name;
  role r;
};

const role_name role_names[] = {
    {"x", role::x},         {"y", role::y},         {"z", role::z},         {"nx", role::nx},
    {"ny", role::ny},       {"nz", role::nz},       {"u", role::u},         {"v", role::v},
    {"s", role::u},         {"t", role::v},         {"texture_u", role::u}, {"texture_v", role::v},
    {"texture_s", role::u}, {"texture_t", role::v},
};

struct property {
  std::string name;
  const scalar_type *type;
  const scalar_type *count_type = nullptr;  // lists only
  role meaning = role::none;
};

struct element {
  std::string name;
  uint64_t count;
  std::vector<property> properties;
};

// The body, read value by value in its encoding.
class body_reader {
 public:
  body_reader(std::string_view bytes, encoding e) : data_(bytes), enc_(e) {}

  bool value(const scalar_type &t, double &out) {
    if (enc_ == encoding::ascii) return word(t, out);
    if (data_.size() - at_ < size_t(t.size)) return false;
    const auto *p = reinterpret_cast<const uint8_t *>(data_.data() + at_);
    at_ += size_t(t.size);
    uint64_t bits = 0;
    switch (t.size) {
      case 1:
        bits = p[0];
        break;
      case 2:
        bits = enc_ == encoding::big ? fl_get_be16(p) : fl_get_le16(p);
        break;
      case 4:
        bits = enc_ == encoding::big ? fl_get_be32(p) : fl_get_le32(p);
        break;
      case 8:
        bits = enc_ == encoding::big ? uint64_t(fl_get_be32(p)) << 32 | fl_get_be32(p + 4)
                                     : uint64_t(fl_get_le32(p + 4)) << 32 | fl_get_le32(p);
        break;
    }
    if (t.is_float) {
      if (t.size == 4) {
        float f;
        auto b = uint32_t(bits);
        std::memcpy(&f, &b, 4);
        out = f;
      } else {
        std::memcpy(&out, &bits, 8);
      }
    } else if (t.is_signed) {
      int shift = 64 - 8 * t.size;
      out = double(int64_t(bits << shift) >> shift);
    } else {
      out = double(bits);
    }
    return true;
  }

  // Bytes left: what bounds the counts still to come.
  size_t left() const { return data_.size() - at_; }
  bool ascii() const { return enc_ == encoding::ascii; }

 private:
  bool word(const scalar_type &t, double &out) {
    while (at_ < data_.size() && std::isspace(static_cast<unsigned char>(data_[at_]))) ++at_;
    size_t start = at_;
    while (at_ < data_.size() && !std::isspace(static_cast<unsigned char>(data_[at_]))) ++at_;
    if (start == at_) return false;
    const char *first = data_.data() + start, *last = data_.data() + at_;
    if (t.is_float) {
      auto [end, ec] = std::from_chars(first, last, out);
      return ec == std::errc() && end == last;
    }
    long long n = 0;
    auto [end, ec] = std::from_chars(first, last, n);
    out = double(n);
    return ec == std::errc() && end == last;
  }

  std::string_view data_;
  size_t at_ = 0;
  encoding enc_;
};

// Smallest size one item of the element takes in the body.
uint64_t least_size(const element &e, bool ascii) {
  uint64_t size = 0;
  for (const property &p : e.properties)
    size += ascii ? 2 : uint64_t(p.count_type ? p.count_type->size : p.type->size);
  return size;
}

bool parse_header(std::string_view bytes, encoding &enc, std::vector<element> &elements, size_t &body,
                  std::string &error) {
  size_t end = bytes.find("end_header");
  if (bytes.substr(0, 3) != "ply" || end == std::string_view::npos || end > (1 << 20)) {
    error = "not a PLY file (it must begin with \"ply\" and hold \"end_header\")";
    return false;
  }
  size_t line_end = bytes.find('\n', end);
  body = line_end == std::string_view::npos ? bytes.size() : line_end + 1;
  std::istringstream header{std::string(bytes.substr(0, end))};
  std::string line;
  bool have_format = false;
  int number = 0;
  while (std::getline(header, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string keyword;
    words >> keyword;
    auto bad = [&](const std::string &why) {
      error = "header line " + std::to_string(number) + ": " + why;
      return false;
    };
    if (keyword.empty() || keyword == "ply" || keyword == "comment" || keyword == "obj_info") continue;
    if (keyword == "format") {
      std::string name, version;
      words >> name >> version;
      if (name == "ascii")
        enc = encoding::ascii;
      else if (name == "binary_little_endian")
        enc = encoding::little;
      else if (name == "binary_big_endian")
        enc = encoding::big;
      else
        return bad("unknown format \"" + name + "\"");
      have_format = true;
    } else if (keyword == "element") {
      element e;
      std::string count;
      words >> e.name >> count;
      auto [p, ec] = std::from_chars(count.data(), count.data() + count.size(), e.count);
      if (e.name.empty() || ec != std::errc() || p != count.data() + count.size())
        return bad("expected \"element <name> <count>\"");
      elements.push_back(std::move(e));
    } else if (keyword == "property") {
      if (elements.empty()) return bad("a property before any element");
      property p;
      std::string type;
      words >> type;
      if (type == "list") {
        std::string count_type, item_type;
        words >> count_type >> item_type;
        p.count_type = find_type(count_type);
        p.type = find_type(item_type);
        if (!p.count_type || p.count_type->is_float || !p.type) return bad("bad list property types");
      } else {
        p.type = find_type(type);
        if (!p.type) return bad("unknown property type \"" + type + "\"");
      }
      words >> p.name;
      if (p.name.empty()) return bad("a property without a name");
      if (elements.back().name == "vertex" && !p.count_type)
        for (const role_name &r : role_names)
          if (p.name == r.name) p.meaning = r.r;
      elements.back().properties.push_back(std::move(p));
    } else {
      return bad("unknown keyword \"" + keyword + "\"");
    }
  }
  if (!have_format) {
    error = "the header names no format";
    return false;
  }
  return true;
}

}  // namespace

bool parse_ply(std::string_view bytes, ply_mesh &mesh, std::string &error) {
  encoding enc = encoding::ascii;
  std::vector<element> elements;
  size_t body_start = 0;
  if (!parse_header(bytes, enc, elements, body_start, error)) return false;
  body_reader in(bytes.substr(body_start), enc);
  mesh = {};
  bool have_vertices = false;
  uint64_t vertex_count = 0;
  for (const element &e : elements) {
    // Every item takes at least this much of the body: a count the body cannot hold is refused before any
    // memory is set aside for it.
    uint64_t least = std::max<uint64_t>(1, least_size(e, in.ascii()));
    if (e.count > in.left() / least) {
      error = "element \"" + e.name + "\" declares " + std::to_string(e.count) +
              " items, more than the file holds";
      return false;
    }
    bool is_vertex = e.name == "vertex" && !have_vertices;
    bool is_face = e.name == "face";
    bool has[9] = {};
    for (const property &p : e.properties) has[int(p.meaning)] = true;
    bool normals = is_vertex && has[int(role::nx)] && has[int(role::ny)] && has[int(role::nz)];
    bool uvs = is_vertex && has[int(role::u)] && has[int(role::v)];
    if (is_vertex) {
      if (!has[int(role::x)] || !has[int(role::y)] || !has[int(role::z)]) {
        error = "the vertices have no x, y and z";
        return false;
      }
      if (e.count > uint64_t(std::numeric_limits<int>::max())) {
        error = "too many vertices";
        return false;
      }
      have_vertices = true;
      vertex_count = e.count;
      mesh.vertices.reserve(e.count * 3);
      if (normals) mesh.normals.reserve(e.count * 3);
      if (uvs) mesh.uvs.reserve(e.count * 2);
    }
    if (is_face && !have_vertices) {
      error = "faces come before the vertices";
      return false;
    }
    std::vector<double> polygon;
    for (uint64_t item = 0; item < e.count; ++item) {
      double v[9] = {};
      for (const property &p : e.properties) {
        auto truncated = [&] {
          error = "element \"" + e.name + "\" item " + std::to_string(item) +
                  ": the data ends or is not a number";
          return false;
        };
        if (!p.count_type) {
          double value;
          if (!in.value(*p.type, value)) return truncated();
          v[int(p.meaning)] = value;
          continue;
        }
        double count;
        if (!in.value(*p.count_type, count)) return truncated();
        // A list's items take at least their size each: its count is bounded by what is left.
        if (count < 0 || count > double(in.left() / (in.ascii() ? 2 : size_t(p.type->size))))
          return truncated();
        bool indices = is_face && (p.name == "vertex_indices" || p.name == "vertex_index");
        polygon.clear();
        for (int k = 0; k < int(count); ++k) {
          double value;
          if (!in.value(*p.type, value)) return truncated();
          if (indices) polygon.push_back(value);
        }
        if (!indices) continue;
        for (double index : polygon)
          if (index < 0 || index >= double(vertex_count) || index != std::floor(index)) {
            error = "face " + std::to_string(item) + " names vertex " + std::to_string(int64_t(index)) +
                    ", which does not exist";
            return false;
          }
        // A fan from the first corner splits a polygon into triangles.
        for (size_t k = 2; k < polygon.size(); ++k)
          mesh.faces.insert(mesh.faces.end(), {int(polygon[0]), int(polygon[k - 1]), int(polygon[k])});
      }
      if (is_vertex) {
        mesh.vertices.insert(mesh.vertices.end(), {v[int(role::x)], v[int(role::y)], v[int(role::z)]});
        if (normals) {
          double l = std::sqrt(v[4] * v[4] + v[5] * v[5] + v[6] * v[6]);
          if (!(l > 0) || !std::isfinite(l)) l = 1;
          mesh.normals.insert(mesh.normals.end(), {float(v[4] / l), float(v[5] / l), float(v[6] / l)});
        }
        if (uvs) mesh.uvs.insert(mesh.uvs.end(), {float(v[int(role::u)]), float(v[int(role::v)])});
      }
    }
  }
  if (!have_vertices) {
    error = "the file has no vertex element";
    return false;
  }
  for (double c : mesh.vertices)
    if (!std::isfinite(c)) {
      error = "a vertex position is not a finite number";
      return false;
    }
  return true;
}

bool read_ply(const std::string &path, ply_mesh &mesh, std::string &error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = path + ": not a regular file";
    return false;
  }
  std::string bytes(size_t(st.st_size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  bytes.resize(got);
  if (!parse_ply(bytes, mesh, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace kscene
