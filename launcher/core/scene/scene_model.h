// The scene model: named nodes (cameras, geometry, lights, materials, layers, render settings), their numeric
// attributes with linear animation keys, and the scene's selection.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "mesh_geometry.h"

namespace kscene {

enum class node_kind {
  camera,
  sphere,
  plane,
  box,
  mesh,
  point_light,
  directional_light,
  material,
  display_layer,
  render_layer,
  render_globals,
};

// One numeric attribute of a kind: its name and the value a new node starts with.
struct attr_def {
  const char *name;
  double initial;
};

// A flag that sets three attributes at once ("-position 1 2 3").
struct triple_flag {
  const char *flag;
  const char *attrs[3];
};

// What a kind of node is: its command word, its numeric attributes, its three-value flags and which text
// and list fields it has.
struct kind_def {
  node_kind kind;
  const char *command;
  std::vector<attr_def> attrs;
  std::vector<triple_flag> triples;
  bool has_material = false;  // geometry: the material it is shaded with
  bool has_texture = false;   // material: an image file
  bool has_image = false;     // render settings: the image name
  bool has_members = false;   // layers
  bool has_geometry = false;  // mesh: vertex and face lists
};

const std::vector<kind_def> &kind_table();
const kind_def *find_kind(const std::string &command);
const kind_def &kind_of(node_kind kind);

struct key {
  double time;
  double value;
};

struct node {
  std::string name;
  node_kind kind;
  std::vector<double> values;          // one per attribute of the kind, in table order
  std::vector<std::vector<key>> keys;  // per attribute, sorted by time; empty when not animated
  std::string material;                // geometry
  std::string texture;                 // material
  std::string image;                   // render settings
  std::string environment;             // render settings: the sky's latitude-longitude picture
  std::vector<std::string> members;    // layers
  // mesh: its geometry in its own space, shared with every mesh read from the same file; null when empty
  std::shared_ptr<const mesh_geometry> geometry;
  std::string ply_file;  // mesh: the PLY file it was read from (saved as that, not as lists)
  double ply_scale = 1;  // mesh: the file's size factor, applied when it is placed

  int attr_index(const std::string &attr) const;  // -1 when the kind has no such attribute
  // The attribute's value at a time: the keyed curve when there are keys, else the stored value.
  double value(int attr, double time) const;
  double value(const char *attr, double time) const;
  double value(const char *attr) const { return value(attr, 0.0); }
};

// Linear interpolation between keys; the first and last values hold outside them.
double interpolate(const std::vector<key> &keys, double time);
// Adds a key at the time (replacing one at the same time), keeping the keys sorted.
void insert_key(std::vector<key> &keys, double time, double value);

constexpr const char *globals_name = "defaultRenderGlobals";

class scene_model {
 public:
  scene_model();
  // Back to a new scene: the render settings and the default camera "persp".
  void reset();

  node *find(const std::string &name);
  const node *find(const std::string &name) const;
  // A new node of the kind (name made from the kind when empty); null when the name is taken.
  node *create(node_kind kind, std::string name);
  // The same node made but not yet part of the scene, and adding it (null when its name is taken).
  node blank(node_kind kind, std::string name);
  node *add(node &&n);
  bool remove(const std::string &name);
  const std::vector<node> &nodes() const { return nodes_; }
  std::vector<const node *> of_kind(node_kind kind) const;

  node &globals();
  const node &globals() const;

  // The selection ("active list"), in the order the names were added.
  const std::vector<std::string> &active() const { return active_; }
  void make_active(const std::string &name);
  void clear_active() { active_.clear(); }

  // The commands that rebuild this scene.
  std::string to_script() const;
  // Files the scene refers to (texture images), sorted, without duplicates.
  std::vector<std::string> archive_list() const;

  bool changed = false;
  // Moves on with every change of what the scene holds (never with saving it): watchers compare it.
  unsigned long long revision = 0;
  // Marks a change: unsaved, and a new revision.
  void touch() {
    changed = true;
    ++revision;
  }
  // Where relative file names (meshes) are looked up after the working directory: the project folder and
  // the folder of the scene file being read.
  std::vector<std::string> file_dirs;
  // Meshes read from files, by the file's identity (device, inode, size, time): importing a file again
  // shares what was read.
  std::map<std::string, std::weak_ptr<const mesh_geometry>> meshes_read;

 private:
  std::vector<node> nodes_;
  std::unordered_map<std::string, size_t> index_;
  // The nodes of each kind in scene order, and the next number tried for a made-up name of each kind:
  // neither makes a new node look through the whole scene.
  std::vector<std::vector<size_t>> by_kind_;
  std::vector<int> next_number_;
  std::vector<std::string> active_;
  void reindex();
};

// Shortest text that reads back as the same double.
std::string number_text(double value);
// Shortest text that reads back as the same float.
std::string number_text(float value);
// The text quoted as a string of the command language.
std::string quoted(const std::string &text);

}  // namespace kscene
