// The scene model: the table of node kinds, nodes with keyed attributes, the selection, and the scene as a
// script again.
#include "scene_model.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>

namespace kscene {
namespace {

// A fixed table gives each node kind its command word, attributes and flags, and the scene model
// builds, evaluates and saves nodes by that table. A node keeps its values and key lists in table
// order, so an attribute's position there is its index everywhere. Nodes live in one vector; a
// name index and lists per kind hold positions in it and must be kept in step whenever it changes.
// New nodes pass through blank and add, removal rebuilds the positions, and to_script writes only
// what differs from the table's initial values.
const std::vector<attr_def> translate = {{"translateX", 0}, {"translateY", 0}, {"translateZ", 0}};
const std::vector<attr_def> colour = {{"colorR", 1}, {"colorG", 1}, {"colorB", 1}};
const triple_flag position{"-position", {"translateX", "translateY", "translateZ"}};
const triple_flag colour_flag{"-color", {"colorR", "colorG", "colorB"}};

// Appends the parts in the order given. That order becomes the attribute index of the kind and the
// order in which its flags are written to a script.
std::vector<attr_def> join(std::initializer_list<std::vector<attr_def>> parts) {
  std::vector<attr_def> all;
  for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Rows stand in the order of node_kind with one row per value, because the per-kind lists are
// sized by this table but indexed by the enum's number. Changing an initial value also changes
// what older scripts mean, since an attribute equal to its initial value is left out when saving.
std::vector<kind_def> make_kinds() {
  std::vector<kind_def> k;
  k.push_back({node_kind::camera,
               "camera",
               join({{{"translateX", 10}, {"translateY", 8}, {"translateZ", 10}},
                     {{"aimX", 0}, {"aimY", 0}, {"aimZ", 0}},
                     {{"fov", 45}, {"filmAspect", 4.0 / 3.0}, {"renderable", 1}, {"shutterAngle", 144}}}),
               {position, {"-aim", {"aimX", "aimY", "aimZ"}}}});
  // The trailing booleans fill kind_def by position: material, texture, image, members, geometry.
  // A lone true therefore means has_material, while the mesh row's true, false, false, false, true
  // means material and geometry. Here -center sets the same three attributes as -position.
  k.push_back({node_kind::sphere,
               "sphere",
               join({translate, {{"radius", 1}}}),
               {position, {"-center", {"translateX", "translateY", "translateZ"}}},
               true});
  k.push_back({node_kind::plane,
               "plane",
               join({translate, {{"normalX", 0}, {"normalY", 1}, {"normalZ", 0}}, {{"uvScale", 1}}}),
               {position,
                {"-point", {"translateX", "translateY", "translateZ"}},
                {"-normal", {"normalX", "normalY", "normalZ"}}},
               true});
  k.push_back({node_kind::box,
               "box",
               join({translate, {{"sizeX", 1}, {"sizeY", 1}, {"sizeZ", 1}}}),
               {position,
                {"-center", {"translateX", "translateY", "translateZ"}},
                {"-size", {"sizeX", "sizeY", "sizeZ"}}},
               true});
  // Turned about x, then y, then z (degrees), then moved.
  k.push_back({node_kind::mesh,
               "mesh",
               join({translate, {{"rotateX", 0}, {"rotateY", 0}, {"rotateZ", 0}}}),
               {position, {"-rotation", {"rotateX", "rotateY", "rotateZ"}}},
               true, false, false, false, true});
  k.push_back({node_kind::point_light,
               "pointLight",
               join({translate, colour, {{"intensity", 1}, {"shadows", 1}, {"decay", 0}}}),
               {position, colour_flag}});
  k.push_back({node_kind::directional_light,
               "directionalLight",
               join({{{"directionX", 0}, {"directionY", -1}, {"directionZ", 0}},
                     colour,
                     {{"intensity", 1}, {"shadows", 1}}}),
               {{"-direction", {"directionX", "directionY", "directionZ"}}, colour_flag}});
  k.push_back({node_kind::material,
               "material",
               {{"colorR", 0.8},
                {"colorG", 0.8},
                {"colorB", 0.8},
                {"diffuse", 0.8},
                {"specular", 0.3},
                {"shininess", 20},
                {"reflectivity", 0},
                {"ambient", 0.05}},
               {colour_flag},
               false,
               true});
  k.push_back({node_kind::display_layer, "displayLayer", {{"visibility", 1}}, {}, false, false, false, true});
  k.push_back({node_kind::render_layer, "renderLayer", {{"renderable", 1}}, {}, false, false, false, true});
  k.push_back(
      {node_kind::render_globals,
       "renderGlobals",
       {{"startFrame", 1},     {"endFrame", 1},          {"byFrame", 1},       {"xResolution", 320},
        {"yResolution", 240},  {"extensionPadding", 4},  {"outputFormat", 7},  {"renderAll", 1},
        {"kovaExtension", 0},  {"kovaFormat", 1},        {"gamma", 1},         {"deviceAspectRatio", 0},
        {"ignoreFilmGate", 1}, {"shadingSamples", 1},    {"useFilter", 0},     {"pixelFilterType", 0},
        {"enableRayTrace", 1}, {"reflections", 2},       {"shadowLevel", 2},   {"enableDepthMaps", 1},
        {"motionBlur", 0},     {"motionBlurByFrame", 1}, {"textureFilter", 1}, {"backgroundR", 0},
        {"backgroundG", 0},    {"backgroundB", 0}},
       {{"-background", {"backgroundR", "backgroundG", "backgroundB"}}},
       false,
       false,
       true});
  return k;
}

}  // namespace

// Built on the first call and constant from then on, so the references and pointers handed out by
// the lookups below stay valid.
const std::vector<kind_def> &kind_table() {
  static const std::vector<kind_def> table = make_kinds();
  return table;
}

const kind_def *find_kind(const std::string &command) {
  for (const kind_def &k : kind_table())
    if (command == k.command) return &k;
  return nullptr;
}

// Falls back to the first row, the camera, so that a reference can be returned even for a value
// with no row.
const kind_def &kind_of(node_kind kind) {
  for (const kind_def &k : kind_table())
    if (k.kind == kind) return k;
  return kind_table().front();
}

int node::attr_index(const std::string &attr) const {
  const auto &attrs = kind_of(kind).attrs;
  for (size_t i = 0; i < attrs.size(); ++i)
    if (attr == attrs[i].name) return int(i);
  return -1;
}

// An index outside the table, such as the -1 that attr_index gives for an unknown name, reads as
// 0. Values and keys have the same length from blank, so the one range check covers both. Any key
// at all hides the stored value.
double node::value(int attr, double time) const {
  if (attr < 0 || size_t(attr) >= values.size()) return 0;
  if (!keys[attr].empty()) return interpolate(keys[attr], time);
  return values[attr];
}

double node::value(const char *attr, double time) const {
  return value(attr_index(attr), time);
}

double interpolate(const std::vector<key> &keys, double time) {
  if (keys.empty()) return 0;
  if (time <= keys.front().time) return keys.front().value;
  if (time >= keys.back().time) return keys.back().value;
  // The two returns above leave only times strictly between the first and last key, so the key
  // found is neither the first nor past the end. With a.time <= time < b.time the divisor is above
  // zero. For keys (0, 0) and (10, 5), time 4 gives u = 0.4 and the value 2.
  auto after =
      std::upper_bound(keys.begin(), keys.end(), time, [](double t, const key &k) { return t < k.time; });
  const key &a = after[-1], &b = *after;
  double u = (time - a.time) / (b.time - a.time);
  return a.value + (b.value - a.value) * u;
}

void insert_key(std::vector<key> &keys, double time, double value) {
  // Finds the first key not earlier than the new time. An exact match is overwritten, otherwise
  // inserting there keeps the list sorted, which the binary search in interpolate depends on.
  auto at =
      std::lower_bound(keys.begin(), keys.end(), time, [](const key &k, double t) { return k.time < t; });
  if (at != keys.end() && at->time == time)
    at->value = value;
  else
    keys.insert(at, key{time, value});
}

scene_model::scene_model() {
  reset();
}

void scene_model::reset() {
  nodes_.clear();
  index_.clear();
  // The per-kind lists and counters must have their size before the two create calls below, which
  // index them by kind.
  by_kind_.assign(kind_table().size(), {});
  next_number_.assign(kind_table().size(), 1);
  active_.clear();
  meshes_read.clear();
  create(node_kind::render_globals, globals_name);
  create(node_kind::camera, "persp");
  // Comes after the create calls because each of them marks the scene as changed. The revision is
  // not set back but goes on counting, so a watcher holding an older number still sees a
  // difference.
  changed = false;
  ++revision;  // emptied
}

// Rebuilds every stored position from the node vector. The counters for made-up names are left
// alone, so removing a node does not restart its kind's numbering.
void scene_model::reindex() {
  index_.clear();
  for (auto &list : by_kind_) list.clear();
  for (size_t i = 0; i < nodes_.size(); ++i) {
    index_[nodes_[i].name] = i;
    by_kind_[size_t(nodes_[i].kind)].push_back(i);
  }
}

node *scene_model::find(const std::string &name) {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &nodes_[it->second];
}

const node *scene_model::find(const std::string &name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &nodes_[it->second];
}

node scene_model::blank(node_kind kind, std::string name) {
  const kind_def &def = kind_of(kind);
  if (name.empty()) {
    // The counter is held by reference and stops on the number it used, without moving past it.
    // With sphere1 in the scene and the counter at 1, sphere1 is tried and found taken, then
    // sphere2 is used and the counter stays at 2. Two blanks made without adding the first get the
    // same name.
    for (int &n = next_number_[size_t(kind)];; ++n) {
      name = std::string(def.command) + std::to_string(n);
      if (!find(name)) break;
    }
  }
  node n;
  n.name = std::move(name);
  n.kind = kind;
  n.values.reserve(def.attrs.size());
  for (const attr_def &a : def.attrs) n.values.push_back(a.initial);
  n.keys.resize(def.attrs.size());
  return n;
}

// The name is checked here and not in blank, so a taken name leaves the scene untouched. The index
// entries are made before the move, while n still has its name. The returned pointer holds only
// until the node vector next grows or loses a node.
node *scene_model::add(node &&n) {
  if (find(n.name)) return nullptr;
  size_t at = nodes_.size();
  index_[n.name] = at;
  by_kind_[size_t(n.kind)].push_back(at);
  nodes_.push_back(std::move(n));
  touch();
  return &nodes_.back();
}

node *scene_model::create(node_kind kind, std::string name) {
  return add(blank(kind, std::move(name)));
}

bool scene_model::remove(const std::string &name) {
  auto it = index_.find(name);
  // The render settings cannot be removed, because globals() dereferences its lookup without a
  // check.
  if (it == index_.end() || name == globals_name) return false;
  nodes_.erase(nodes_.begin() + long(it->second));
  std::erase(active_, name);
  // Erasing shifts all later nodes down by one, so their stored positions are stale until this
  // runs.
  reindex();
  touch();
  return true;
}

std::vector<const node *> scene_model::of_kind(node_kind kind) const {
  std::vector<const node *> out;
  for (size_t i : by_kind_[size_t(kind)]) out.push_back(&nodes_[i]);
  return out;
}

node &scene_model::globals() {
  return *find(globals_name);
}
const node &scene_model::globals() const {
  return *find(globals_name);
}

// A name selected again keeps its first place. The selection is not scene content here: neither
// changed nor revision moves.
void scene_model::make_active(const std::string &name) {
  if (std::find(active_.begin(), active_.end(), name) == active_.end()) active_.push_back(name);
}

std::string number_text(double value) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

std::string number_text(float value) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

// Quotes, backslashes, line breaks and tabs are escaped, and other characters pass unchanged. The
// text a"b becomes "a\"b".
std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

std::string scene_model::to_script() const {
  // Must stay exactly one line: the scene writer that embeds this text cuts everything up to the
  // first line break.
  std::string s = "// Kova scene\n";
  // Materials first: what is shaded with one names it, and a name must be defined before it is used.
  std::vector<const node *> order;
  order.reserve(nodes_.size());
  for (const node &n : nodes_)
    if (n.kind == node_kind::material) order.push_back(&n);
  for (const node &n : nodes_)
    if (n.kind != node_kind::material) order.push_back(&n);
  for (const node *np : order) {
    const node &n = *np;
    const kind_def &def = kind_of(n.kind);
    // A mesh read from a file is written as its import, and its own statement follows with the
    // changed attributes and the material. Its vertex and face lists are then left out further
    // down.
    if (!n.ply_file.empty())
      s += "importPly -file " + quoted(n.ply_file) + " -name " + quoted(n.name) + " -scale " +
           number_text(n.ply_scale) + ";\n";
    s += def.command;
    if (n.kind != node_kind::render_globals) s += " -name " + quoted(n.name);
    // Only values that differ from the initial ones are written. A sphere named ball with radius 2
    // and all else untouched becomes: sphere -name "ball" -radius 2;
    for (size_t i = 0; i < def.attrs.size(); ++i)
      if (n.values[i] != def.attrs[i].initial)
        s += std::string(" -") + def.attrs[i].name + " " + number_text(n.values[i]);
    // A material deleted since it was given is no longer named.
    const node *m = def.has_material && !n.material.empty() ? find(n.material) : nullptr;
    if (m && m->kind == node_kind::material) s += " -material " + quoted(n.material);
    if (def.has_texture && !n.texture.empty()) s += " -texture " + quoted(n.texture);
    if (def.has_image && !n.image.empty()) s += " -imageName " + quoted(n.image);
    if (!n.environment.empty()) s += " -environment " + quoted(n.environment);
    if (def.has_members && !n.members.empty()) {
      s += " -members";
      for (const std::string &m : n.members) s += " " + quoted(m);
    }
    if (def.has_geometry && n.ply_file.empty() && n.geometry) {
      if (!n.geometry->vertices.empty()) {
        s += " -vertices";
        for (float v : n.geometry->vertices) s += " " + number_text(v);
      }
      if (!n.geometry->faces.empty()) {
        s += " -faces";
        for (unsigned f : n.geometry->faces) s += " " + std::to_string(f);
      }
    }
    s += ";\n";
    // Keys follow the node's own statement because setKey addresses the node by name, as in
    // "ball.radius".
    for (size_t i = 0; i < def.attrs.size(); ++i)
      for (const key &k : n.keys[i])
        s += "setKey -attribute " + quoted(n.name + "." + def.attrs[i].name) + " -time " +
             number_text(k.time) + " -value " + number_text(k.value) + ";\n";
  }
  return s;
}

// Each node gives at most one file: a material its texture, otherwise a PLY file, otherwise an
// environment picture. The set sorts them and merges a file used by several nodes.
std::vector<std::string> scene_model::archive_list() const {
  std::set<std::string> files;
  for (const node &n : nodes_)
    if (n.kind == node_kind::material && !n.texture.empty())
      files.insert(n.texture);
    else if (!n.ply_file.empty())
      files.insert(n.ply_file);
    else if (!n.environment.empty())
      files.insert(n.environment);
  return {files.begin(), files.end()};
}

}  // namespace kscene
