// The PLY reader: header lines into element and property tables, then the body in its encoding (ASCII one
// item per line, binary value by value) into a mesh.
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

#include "flib/bytes.h"
#include "polygon_split.h"

namespace kscene {
namespace {

// The header's format line picks the value, and body_reader then branches on it: ascii reads words
// from lines, while little and big read fixed-size values and differ only in how the bytes are put
// together.
enum class encoding { ascii, little, big };

// Both spellings of a type share one entry, so "float" and "float32" behave alike from here on.
// The size is the number of bytes a value takes in a binary body.
struct scalar_type {
  const char *names[2];
  int size;
  bool is_float, is_signed;
};

// find_type hands out pointers into this table, and properties keep them; static storage keeps
// those pointers valid for as long as any header exists.
const scalar_type scalar_types[] = {
    {{"char", "int8"}, 1, false, true},    {{"uchar", "uint8"}, 1, false, false},
    {{"short", "int16"}, 2, false, true},  {{"ushort", "uint16"}, 2, false, false},
    {{"int", "int32"}, 4, false, true},    {{"uint", "uint32"}, 4, false, false},
    {{"float", "float32"}, 4, true, true}, {{"double", "float64"}, 8, true, true},
};

const scalar_type *find_type(std::string_view word) {
  for (const scalar_type &t : scalar_types)
    if (word == t.names[0] || word == t.names[1]) return &t;
  return nullptr;
}

// What a property means to the mesh.
enum class role { none, x, y, z, nx, ny, nz, u, v, indices, texcoord };
// Role values index the has and v arrays in parse_ply, so this must stay equal to the number of
// enumerators when a role is added.
constexpr int role_count = 11;

struct role_name {
  const char *element, *name;
  role r;
};

// A name counts only within its element: "x" in another element keeps role::none and is read but
// not used. Where two names share a role, as "u" and "s" do, the property later in the item
// overwrites the earlier one.
const role_name role_names[] = {
    {"vertex", "x", role::x},
    {"vertex", "y", role::y},
    {"vertex", "z", role::z},
    {"vertex", "nx", role::nx},
    {"vertex", "ny", role::ny},
    {"vertex", "nz", role::nz},
    {"vertex", "u", role::u},
    {"vertex", "v", role::v},
    {"vertex", "s", role::u},
    {"vertex", "t", role::v},
    {"vertex", "texture_u", role::u},
    {"vertex", "texture_v", role::v},
    {"vertex", "texture_s", role::u},
    {"vertex", "texture_t", role::v},
    {"face", "vertex_indices", role::indices},
    {"face", "vertex_index", role::indices},
    {"face", "texcoord", role::texcoord},
};

// For a list, type is that of its items; a null count_type is what marks a property as a single
// value.
struct property {
  std::string name;
  const scalar_type *type;
  const scalar_type *count_type = nullptr;  // lists only
  role meaning = role::none;
};

// The properties stand in header order, which is also the order of their values in every item of
// the body, so they must not be sorted or dropped.
struct element {
  std::string name;
  uint64_t count;
  std::vector<property> properties;
};

// Lines ending in "\n", "\r\n" or "\r", counted from 1.
struct line_reader {
  std::string_view data;
  size_t at = 0;
  int number = 0;
  size_t last_end = 0;  // where the last line's ending began

  bool next(std::string_view &line) {
    if (at >= data.size()) return false;
    size_t end = data.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = data.size();
    line = data.substr(at, end - at);
    last_end = end;
    // A CR and LF pair is stepped over as one ending: for "ply\r\nformat", last_end is 3 and at
    // becomes 5. When the last line has no ending, at goes one past the end of the data, and the
    // test at the top then stops the next call.
    at = end < data.size() && data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n' ? end + 2
                                                                                                  : end + 1;
    ++number;
    return true;
  }
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The words of a line, separated by spaces or tabs.
void split_words(std::string_view line, std::vector<std::string_view> &words) {
  // The words are views into the caller's bytes, so they are valid only while those bytes live.
  // Clearing keeps the vector's memory for the next line.
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
}

// Error messages quote words from the file, and a binary or damaged file can hold very long ones,
// so only the first 40 bytes are kept.
std::string text(std::string_view w) {
  return std::string(w.substr(0, 40));
}

bool read_number(std::string_view word, const scalar_type &t, double &out) {
  const char *first = word.data(), *last = word.data() + word.size();
  // from_chars accepts a leading minus but no plus, so the plus is stepped over here.
  if (!word.empty() && word[0] == '+') ++first;
  if (t.is_float) {
    auto [end, ec] = std::from_chars(first, last, out);
    // Both tests are needed: from_chars stops quietly at the first character it cannot use, so
    // "12abc" gives 12 with no error, and only end != last reveals the rest. In the whole-number
    // branch the same test refuses "1.5".
    return ec == std::errc() && end == last;
  }
  long long n = 0;
  auto [end, ec] = std::from_chars(first, last, n);
  out = double(n);
  return ec == std::errc() && end == last;
}

// The body, item by item: ASCII items are lines of words, binary ones runs of values.
class body_reader {
 public:
  body_reader(std::string_view bytes, encoding e, int first_line) : enc_(e) {
    lines_.data = bytes;
    // next() raises the number before a line is used, so it starts one lower: with first_line 8 it
    // starts at 7 and the first body line is reported as 8.
    lines_.number = first_line - 1;
    data_ = bytes;
  }

  // Starts the item; false with a message when an ASCII body has no line left for it.
  bool begin_item(const element &e, uint64_t item, std::string &error) {
    item_ = item;
    // Binary items have no boundary of their own; the next one starts where the last value ended,
    // so there is nothing to fetch.
    if (enc_ != encoding::ascii) return true;
    std::string_view line;
    do {
      if (!lines_.next(line)) {
        error = "element \"" + e.name + "\" item " + std::to_string(item) + ": the data ends";
        return false;
      }
      // Blank lines are skipped but still counted by the line reader, so the numbers in messages
      // match the file.
      split_words(line, words_);
    } while (words_.empty());  // blank lines hold no item
    word_ = 0;
    return true;
  }

  // Reads the next value of the current item and moves past it, whatever its declared type, into a
  // double, which holds every 32-bit integer exactly. In an ASCII body begin_item must have loaded
  // the line first.
  bool value(const element &e, const scalar_type &t, double &out, std::string &error) {
    if (enc_ == encoding::ascii) {
      if (word_ >= words_.size()) {
        error = "line " + std::to_string(lines_.number) + ": element \"" + e.name + "\" item " +
                std::to_string(item_) + " has too few values";
        return false;
      }
      std::string_view w = words_[word_++];
      if (!read_number(w, t, out)) {
        error = "line " + std::to_string(lines_.number) + ": \"" + text(w) + "\" is not " +
                (t.is_float ? "a number" : "a whole number");
        return false;
      }
      return true;
    }
    // at_ never passes the end of data_, so the subtraction cannot wrap, and a value cut off by
    // the end of the file is refused before its bytes are touched.
    if (data_.size() - at_ < size_t(t.size)) {
      error = "element \"" + e.name + "\" item " + std::to_string(item_) + ": the data ends";
      return false;
    }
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
        // The value is built from two 32-bit halves: in big-endian order the high half comes
        // first, in little-endian order it is the one at p + 4.
        bits = enc_ == encoding::big ? uint64_t(fl_get_be32(p)) << 32 | fl_get_be32(p + 4)
                                     : uint64_t(fl_get_le32(p + 4)) << 32 | fl_get_le32(p);
        break;
    }
    if (t.is_float) {
      if (t.size == 4) {
        float f;
        auto b = uint32_t(bits);
        // Copying the bytes reinterprets the bit pattern as a float; a cast would convert the
        // integer's value instead.
        std::memcpy(&f, &b, 4);
        out = f;
      } else {
        std::memcpy(&out, &bits, 8);
      }
    } else if (t.is_signed) {
      // Sign extension: the value's top bit is moved to bit 63 and shifted back with its sign. For
      // an int8 byte 0xFF the shift is 56 and the result is -1, where the plain bits would give
      // 255.
      int shift = 64 - 8 * t.size;
      out = double(int64_t(bits << shift) >> shift);
    } else {
      out = double(bits);
    }
    return true;
  }

  // Ends the item: an ASCII line must hold nothing more.
  bool end_item(const element &e, std::string &error) {
    // A binary item has no line end to compare with, so only ASCII items can be found too long.
    if (enc_ != encoding::ascii || word_ == words_.size()) return true;
    error = "line " + std::to_string(lines_.number) + ": element \"" + e.name + "\" item " +
            std::to_string(item_) + " has more values than its properties take (\"" + text(words_[word_]) +
            "\" and " + std::to_string(words_.size() - word_ - 1) + " more)";
    return false;
  }

  // The most values a list may still hold: what bounds the counts still to come.
  size_t list_room(const scalar_type &t) const {
    // On an ASCII line each remaining word can be one item; in a binary body it is the bytes left
    // over the item size, so 10 bytes left give room for 2 floats.
    return enc_ == encoding::ascii ? words_.size() - word_ : (data_.size() - at_) / size_t(t.size);
  }
  size_t left() const { return enc_ == encoding::ascii ? data_.size() - lines_.at : data_.size() - at_; }
  bool ascii() const { return enc_ == encoding::ascii; }

 private:
  encoding enc_;
  std::string_view data_;
  size_t at_ = 0;
  line_reader lines_;
  std::vector<std::string_view> words_;
  size_t word_ = 0;
  uint64_t item_ = 0;
};

// Smallest size one item of the element takes in the body.
uint64_t least_size(const element &e, bool ascii) {
  // An ASCII value counts as one character and a separator. A list counts only its count, since it
  // may be empty. Three float properties thus give 6 in ASCII and 12 in binary.
  uint64_t size = 0;
  for (const property &p : e.properties)
    size += ascii ? 2 : uint64_t(p.count_type ? p.count_type->size : p.type->size);
  return size;
}

struct header {
  encoding enc = encoding::ascii;
  std::vector<element> elements;
  size_t body = 0;    // where the body begins
  int body_line = 1;  // the body's first line number (ASCII)
};

bool parse_header(std::string_view bytes, header &h, std::string &error) {
  constexpr size_t longest = 1 << 20;
  // The view is cut one byte past the limit, so a size above longest tells, when no end_header
  // turns up, that the header was too long rather than unfinished. It also keeps a large file from
  // being searched to its end.
  line_reader lines{bytes.substr(0, std::min(bytes.size(), longest + 1))};
  std::string_view line;
  std::vector<std::string_view> words;
  if (!lines.next(line) || (split_words(line, words), words.size() != 1 || words[0] != "ply")) {
    error = "not a PLY file (it must begin with a line \"ply\")";
    return false;
  }
  // A file whose lines end in a lone CR ends its header so too; a binary body may begin with a LF byte.
  bool lone_cr =
      lines.last_end < bytes.size() && bytes[lines.last_end] == '\r' && lines.at == lines.last_end + 1;
  bool have_format = false;
  // Returns false so that a caller can report and leave in one statement; the number is that of
  // the line read last.
  auto bad = [&](const std::string &why) {
    error = "header line " + std::to_string(lines.number) + ": " + why;
    return false;
  };
  for (;;) {
    if (!lines.next(line)) {
      error = lines.data.size() > longest ? "the header is longer than 1 MB"
                                          : "the header has no line \"end_header\"";
      return false;
    }
    split_words(line, words);
    if (words.empty()) continue;
    std::string_view keyword = words[0];
    if (keyword == "comment" || keyword == "obj_info") continue;
    if (keyword == "end_header") {
      if (words.size() != 1) return bad("\"end_header\" followed by more on its line");
      // The line reader would take a lone CR followed by a body byte 0x0A as one CR LF ending and
      // swallow that byte. If the first line ended in a lone CR, the body therefore starts right
      // after the CR: with the CR at 110, it starts at 111, not 112.
      h.body = lone_cr ? lines.last_end + 1 : lines.at;
      h.body_line = lines.number + 1;
      break;
    }
    if (keyword == "format") {
      std::string_view name = words.size() > 1 ? words[1] : "";
      if (name == "ascii")
        h.enc = encoding::ascii;
      else if (name == "binary_little_endian")
        h.enc = encoding::little;
      else if (name == "binary_big_endian")
        h.enc = encoding::big;
      else
        return bad("unknown format \"" + text(name) + "\"");
      have_format = true;
    } else if (keyword == "element") {
      element e;
      if (words.size() != 3) return bad("expected \"element <name> <count>\"");
      e.name = std::string(words[1]);
      std::string_view count = words[2];
      // The count is unsigned, so from_chars refuses a minus sign as well as a number beyond 64
      // bits; comparing p with the end refuses trailing characters.
      auto [p, ec] = std::from_chars(count.data(), count.data() + count.size(), e.count);
      if (ec != std::errc() || p != count.data() + count.size())
        return bad("expected \"element <name> <count>\"");
      h.elements.push_back(std::move(e));
    } else if (keyword == "property") {
      // A property belongs to the element declared last, so one that comes before any element has
      // no owner.
      if (h.elements.empty()) return bad("a property before any element");
      property p;
      size_t name_at = 2;
      if (words.size() > 1 && words[1] == "list") {
        if (words.size() != 5) return bad("expected \"property list <count type> <item type> <name>\"");
        p.count_type = find_type(words[2]);
        p.type = find_type(words[3]);
        // Signed count types are allowed here; a negative count is only seen in the body, where
        // parse_ply refuses it.
        if (!p.count_type || p.count_type->is_float || !p.type) return bad("bad list property types");
        name_at = 4;
      } else {
        if (words.size() != 3) return bad("expected \"property <type> <name>\"");
        p.type = find_type(words[1]);
        if (!p.type) return bad("unknown property type \"" + text(words[1]) + "\"");
      }
      p.name = std::string(words[name_at]);
      const std::string &owner = h.elements.back().name;
      // The role is given only if the property's form fits too: a single value named
      // "vertex_indices", or a list named "x", keeps role::none and is merely read past.
      for (const role_name &r : role_names)
        if (owner == r.element && p.name == r.name &&
            bool(p.count_type) == (r.r == role::indices || r.r == role::texcoord))
          p.meaning = r.r;
      h.elements.back().properties.push_back(std::move(p));
    } else {
      return bad("unknown keyword \"" + text(keyword) + "\"");
    }
  }
  // The format line may stand anywhere before end_header, so its absence is known only now.
  // Without this check the body would be read as ASCII, the default.
  if (!have_format) {
    error = "the header names no format";
    return false;
  }
  return true;
}

// to_chars gives the shortest text that reads back as the same double, at most 24 characters, and
// writes no terminating zero, so the length comes from r.ptr.
std::string number_text(double v) {
  char buffer[32];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

}  // namespace

// Walks the elements in header order and reads every value, wanted or not, because only that finds
// where the next one begins. After a failure in the body the mesh may hold the part read so far,
// so it must be used only when this returns true.
bool parse_ply(std::string_view bytes, mesh_geometry &mesh, std::string &error) {
  header h;
  if (!parse_header(bytes, h, error)) return false;
  // A header whose last line has no ending leaves h.body one past the end, where substr would
  // throw; the min turns that into an empty body.
  body_reader in(bytes.substr(std::min(h.body, bytes.size())), h.enc, h.body_line);
  mesh = {};
  bool have_vertices = false;
  uint64_t vertex_count = 0;
  std::vector<double> polygon, texcoords;
  std::vector<float> corners;
  std::vector<unsigned> split;
  for (const element &e : h.elements) {
    // Every item takes at least this much of the body: a count the body cannot hold is refused before any
    // memory is set aside for it.
    uint64_t least = std::max<uint64_t>(1, least_size(e, in.ascii()));
    // Dividing avoids the overflow that e.count * least could have. With 1200 bytes left and 12
    // per vertex, 100 vertices pass and 101 are refused. The minimum of 1 keeps an element without
    // properties from dividing by zero.
    if (e.count > in.left() / least) {
      error = "element \"" + e.name + "\" declares " + std::to_string(e.count) +
              " items, more than the file holds";
      return false;
    }
    // Only the first vertex element fills the mesh; a later one is read past like an unknown
    // element, so the indices and vertex_count keep referring to one set.
    bool is_vertex = e.name == "vertex" && !have_vertices;
    bool is_face = e.name == "face";
    bool has[role_count] = {};
    for (const property &p : e.properties) has[int(p.meaning)] = true;
    // Normals are taken only when all three parts are declared, and texture coordinates only with
    // both, so each array is either empty or has an entry for every vertex.
    bool normals = is_vertex && has[int(role::nx)] && has[int(role::ny)] && has[int(role::nz)];
    bool uvs = is_vertex && has[int(role::u)] && has[int(role::v)];
    bool corner_uvs = is_face && has[int(role::texcoord)];
    if (is_vertex) {
      if (!has[int(role::x)] || !has[int(role::y)] || !has[int(role::z)]) {
        error = "the vertices have no x, y and z";
        return false;
      }
      // Together with the index check below, this keeps every vertex index within the unsigned
      // values that mesh.faces stores.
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
    // Faces are checked against vertex_count and split by their corners' positions, so the
    // vertices must already have been read.
    if (is_face && !have_vertices) {
      error = "faces come before the vertices";
      return false;
    }
    for (uint64_t item = 0; item < e.count; ++item) {
      if (!in.begin_item(e, item, error)) return false;
      double v[role_count] = {};
      polygon.clear();
      texcoords.clear();
      for (const property &p : e.properties) {
        if (!p.count_type) {
          double value;
          if (!in.value(e, *p.type, value, error)) return false;
          // Values without a role all land in v[0], which is not read.
          v[int(p.meaning)] = value;
          continue;
        }
        double count;
        if (!in.value(e, *p.count_type, count, error)) return false;
        // A list's items take at least their size each: its count is bounded by what is left.
        if (count < 0 || count > double(in.list_room(*p.type))) {
          error = "element \"" + e.name + "\" item " + std::to_string(item) + ": the list \"" + p.name +
                  "\" holds " + number_text(count) + " values, more than " +
                  (in.ascii() ? "its line holds" : "the file holds");
          return false;
        }
        // Lists with no role are still read value by value, without keeping them, so that the next
        // property starts at the right place.
        std::vector<double> *keep = p.meaning == role::indices    ? &polygon
                                    : p.meaning == role::texcoord ? &texcoords
                                                                  : nullptr;
        for (int k = 0; k < int(count); ++k) {
          double value;
          if (!in.value(e, *p.type, value, error)) return false;
          if (keep) keep->push_back(value);
        }
      }
      if (!in.end_item(e, error)) return false;
      if (is_vertex) {
        for (int r : {int(role::x), int(role::y), int(role::z)}) {
          // The check is made on the narrowed value: 1e39 is finite as a double but becomes
          // infinite as a float.
          float c = float(v[r]);
          if (!std::isfinite(c)) {
            error = "vertex " + std::to_string(item) + ": the position " + number_text(v[r]) +
                    " is not a finite number in single precision";
            return false;
          }
          mesh.vertices.push_back(c);
        }
        if (normals) {
          double nx = v[int(role::nx)], ny = v[int(role::ny)], nz = v[int(role::nz)];
          double l = std::sqrt(nx * nx + ny * ny + nz * nz);
          // Written as !(l > 0) so that a NaN length is caught too. Such a normal, or one of zero
          // or infinite length, is stored as 0 0 0 to keep the array in step with the vertices; 0
          // 3 4 has length 5 and becomes 0 0.6 0.8.
          if (!(l > 0) || !std::isfinite(l)) l = 1, nx = ny = nz = 0;
          mesh.normals.insert(mesh.normals.end(), {float(nx / l), float(ny / l), float(nz / l)});
        }
        if (uvs) mesh.uvs.insert(mesh.uvs.end(), {float(v[int(role::u)]), float(v[int(role::v)])});
        continue;
      }
      // Items of other elements were read only to move past them.
      if (!is_face) continue;
      for (double index : polygon) {
        // The list's items may be declared as floats, so whole values are not a given. NaN differs
        // from everything and fails here; infinity passes this test but fails the range check
        // below.
        if (index != std::floor(index)) {
          error = "face " + std::to_string(item) + " has the vertex index " + number_text(index) +
                  ", which is not a whole number";
          return false;
        }
        if (index < 0 || index >= double(vertex_count)) {
          error = "face " + std::to_string(item) + " names vertex " + number_text(index) +
                  ", which does not exist";
          return false;
        }
      }
      // A quad needs exactly 8 values. The loop below reads texcoords[2 * k + 1] for any corner k,
      // so a shorter list would be read past its end.
      if (corner_uvs && texcoords.size() != 2 * polygon.size()) {
        error = "face " + std::to_string(item) + " has " + std::to_string(polygon.size()) + " corners but " +
                std::to_string(texcoords.size()) + " texture coordinates (two per corner)";
        return false;
      }
      // Checked after the indices, so a face too small to draw is still refused when it names a
      // vertex that does not exist.
      if (polygon.size() < 3) continue;  // a point or an edge: nothing to see
      corners.clear();
      // The positions are copied out in corner order, so the splitter works with corner numbers
      // from 0 and not with mesh indices.
      for (double index : polygon) {
        const float *at = &mesh.vertices[3 * size_t(index)];
        corners.insert(corners.end(), at, at + 3);
      }
      split.clear();
      split_polygon(corners.data(), polygon.size(), split);
      // Each k is a corner of this polygon and is mapped back here. For the polygon 7 8 9 12, k =
      // 3 stores vertex 12 and takes texture values 6 and 7.
      for (unsigned k : split) {
        mesh.faces.push_back(unsigned(polygon[k]));
        if (corner_uvs)
          mesh.corner_uvs.insert(mesh.corner_uvs.end(),
                                 {float(texcoords[2 * k]), float(texcoords[2 * k + 1])});
      }
    }
  }
  // Only a missing element is an error; one that declares zero vertices passes and leaves an empty
  // mesh.
  if (!have_vertices) {
    error = "the file has no vertex element";
    return false;
  }
  return true;
}

bool read_ply(const std::string &path, mesh_geometry &mesh, std::string &error) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe, which the
  // check below then refuses.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // The check is made on the open descriptor, so it concerns the very file that is read next, even
  // if the path is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    error = path + ": not a regular file";
    return false;
  }
  std::string bytes(size_t(st.st_size), '\0');
  size_t got = 0;
  // read may return less than asked, so it is repeated until the size seen by fstat is reached. An
  // interrupted call is retried; the end of the file or another error stops the loop.
  while (got < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  // If fewer bytes arrived than fstat announced, the zero filling is cut off so that the parser
  // does not take it for data.
  bytes.resize(got);
  if (!parse_ply(bytes, mesh, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace kscene
