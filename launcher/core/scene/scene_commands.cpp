// Scene commands: flag words into nodes, attributes, keys, layers and the selection.
#include "scene_commands.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "ply_reader.h"

namespace kscene {
namespace {

// Tells whether the whole word reads as a finite number and stores it in out when one is given;
// out is left alone on failure. Words such as "5abc", "inf" and the empty word are refused, so no
// infinity or NaN gets into the scene by this route.
bool is_number(const std::string &w, double *out = nullptr) {
  if (w.empty()) return false;
  // Plain decimal words (nearly all) read without the C library's locale-aware reader.
  double quick;
  // The end pointer has to reach the end of the word: from "0x10" from_chars takes just the "0",
  // so the word goes on to strtod, which reads it as 16. A leading plus sign, as in "+5", also
  // ends up there.
  if (auto r = std::from_chars(w.data(), w.data() + w.size(), quick);
      r.ec == std::errc() && r.ptr == w.data() + w.size()) {
    if (!std::isfinite(quick)) return false;
    if (out) *out = quick;
    return true;
  }
  const char *s = w.c_str();
  char *end = nullptr;
  // strtod reports overflow through errno alone and never resets it, so an old ERANGE would
  // otherwise make a good number look bad.
  errno = 0;
  double v = std::strtod(s, &end);
  if (end == s || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  if (out) *out = v;
  return true;
}

// A negative number is a value, not a flag: "-5" is no flag while "-name" is. That lets "-position
// 1 -2 3" keep its three values together. A lone "-" is a plain word too.
bool is_flag(const std::string &w) {
  return w.size() > 1 && w[0] == '-' && !is_number(w);
}

command_result fail(const std::string &command, const std::string &text) {
  command_result r;
  r.ok = false;
  r.error = command + ": " + text;
  return r;
}

command_result text_result(const std::string &text) {
  command_result r;
  r.text = text;
  return r;
}

// The words of a statement as flags with their values; plain words before any flag are positional.
struct parsed_words {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::vector<std::string>>> flags;
};

// Each flag collects the words up to the next flag, and flags keep their order and repeats, so of
// two equal flags the later is applied last. Once a flag has been seen nothing is positional any
// more: in "-time 5 ball.radius" both words become values of -time.
parsed_words split(const std::vector<std::string> &words) {
  parsed_words p;
  p.flags.reserve(words.size());
  for (const std::string &w : words) {
    if (is_flag(w))
      p.flags.push_back({w, {}});
    else if (p.flags.empty())
      p.positional.push_back(w);
    else
      p.flags.back().second.push_back(w);
  }
  return p;
}

// Replaces out with the numbers read. An empty list of words succeeds with nothing in out, so
// callers check the count themselves; after a failure out holds the numbers before the bad word.
bool numbers(const std::vector<std::string> &words, std::vector<double> &out) {
  out.clear();
  for (const std::string &w : words) {
    double v;
    if (!is_number(w, &v)) return false;
    out.push_back(v);
  }
  return true;
}

// Yields 1 or 0 for the words of either list, in any letter case, and otherwise falls back to a
// plain number. Here out is written without a test, so it may not be null.
bool boolean_word(const std::string &w, double *out) {
  static const char *const yes[] = {"on", "true", "yes"};
  static const char *const no[] = {"off", "false", "no"};
  for (const char *y : yes)
    if (strcasecmp(w.c_str(), y) == 0) return *out = 1, true;
  for (const char *n : no)
    if (strcasecmp(w.c_str(), n) == 0) return *out = 0, true;
  return is_number(w, out);
}

struct keyword {
  const char *word;
  int code;
};

const keyword format_words[] = {
    {"gif", 0},       {"si", 1},      {"soft", 1},       {"softimage", 1}, {"rla", 2},   {"qwv", 2},
    {"quellmark", 2}, {"tiff", 3},    {"tif", 3},        {"tiff16", 4},    {"tif16", 4}, {"qrg", 5},
    {"rgb", 5},       {"ostra", 6},   {"ost", 6},        {"pix", 6},       {"iff", 7},   {"vrx", 7},
    {"kova", 7},      {"ondrel", 7},  {"jpeg", 8},       {"jpg", 8},       {"eps", 9},   {"iff16", 10},
    {"kova16", 10},   {"cineon", 11}, {"cin", 11},       {"fido", 11},     {"qtl", 12},  {"quantel", 12},
    {"rgb16", 13},    {"qrg16", 13},  {"tga", 19},       {"targa", 19},    {"bmp", 20},  {"qrgmv", 21},
    {"mv", 21},       {"qt", 22},     {"quicktime", 22}, {"avi", 23},
    // Beyond the historical list: formats of today's pipelines.
    {"png", 24},      {"exr", 25},
};

// The codes run from 0 to 6, the same range filter_code accepts for numbers; a filter added here
// with a higher code needs that bound raised as well.
const keyword filter_words[] = {{"box", 0},      {"catmullrom", 1},       {"triangle", 2}, {"sinc", 3},
                                {"gaussian", 4}, {"quadraticbspline", 5}, {"plugin", 6}};

template <size_t N>
int lookup(const keyword (&table)[N], const std::string &word) {
  // The first entry that matches wins, whatever the letter case: "TIF" gives 3 just as "tiff"
  // does. The -1 for an unknown word can't clash with a code, as none in the tables is negative.
  for (const keyword &k : table)
    if (strcasecmp(k.word, word.c_str()) == 0) return k.code;
  return -1;
}

// A value for a numeric attribute: a number, a boolean word, or a keyword of the attributes that take one.
bool attribute_value(const std::string &attr, const std::string &word, double *out) {
  // Numbers are caught here too, so the keyword tables are reached only by words that are neither
  // a number nor a boolean word.
  if (boolean_word(word, out)) return true;
  int code = -1;
  if (attr == "outputFormat") code = format_code(word);
  if (attr == "pixelFilterType") code = filter_code(word);
  if (code < 0) return false;
  *out = code;
  return true;
}

// Values that no picture can be made of: refused when set, with the rule they break.
struct value_limit {
  // Matched against the attribute's name alone, so a limit holds for that attribute on whatever
  // kind of node has it.
  const char *attr;
  double low, high;
  bool low_open, high_open;  // whether the bound itself is refused too
  const char *rule;
};
// The open bounds decide the edge cases: a radius of 0 passes and -1 does not, while for fov both
// 0 and 180 are refused and 179.9 passes.
const value_limit value_limits[] = {
    {"radius", 0, HUGE_VAL, false, true, "a radius cannot be negative"},
    {"fov", 0, 180, true, true, "the field of view lies between 0 and 180 degrees"},
};

// Empty when the value is fine for the attribute, else the rule it breaks.
std::string out_of_range(const std::string &attr, double v) {
  for (const value_limit &l : value_limits) {
    if (attr != l.attr) continue;
    bool low_ok = l.low_open ? v > l.low : v >= l.low;
    bool high_ok = l.high_open ? v < l.high : v <= l.high;
    if (!low_ok || !high_ok) return l.rule;
  }
  return {};
}

// Meant for a value that out_of_range has already rejected: the rule is looked up again for the
// message, and for a good value the text after the colon would be empty.
command_result refuse_value(const std::string &command, const std::string &attr, double v) {
  return fail(command, attr + " " + number_text(v) + ": " + out_of_range(attr, v));
}

// "node.attr" into the node and the attribute's index.
command_result resolve(scene_model &scene, const std::string &command, const std::string &plug, node **n,
                       int *attr) {
  // The last dot separates the two parts. Node names given to kind_command or import_ply may not
  // hold a dot, so what stands before it is the whole name.
  size_t dot = plug.rfind('.');
  if (dot == std::string::npos) return fail(command, "expected object.attribute, got \"" + plug + "\"");
  *n = scene.find(plug.substr(0, dot));
  // Only a missing object is an error here. An attribute that is not numeric comes back as a
  // negative index with ok still true, and the callers decide: set_attr and get_attr go on to the
  // text and list fields, set_key refuses it.
  if (!*n) return fail(command, "no object named \"" + plug.substr(0, dot) + "\"");
  *attr = (*n)->attr_index(plug.substr(dot + 1));
  return {};
}

// Applies the flags of a kind command to a node: numeric attributes, three-value flags, texts and lists.
command_result apply_flags(scene_model &scene, node &n, const std::string &command, const parsed_words &p) {
  // Flags are applied one after another straight to n, so an error in the third leaves the first
  // two in place. Callers therefore pass a copy and put it into the scene only when the result is
  // ok.
  const kind_def &def = kind_of(n.kind);
  for (const auto &entry : p.flags) {
    const std::string &flag = entry.first;
    const std::vector<std::string> &values = entry.second;
    const std::string name = flag.substr(1);
    // The name was settled by kind_command before this call; the flag is skipped here so that it
    // doesn't end as an unknown one.
    if (flag == "-name" || flag == "-n") continue;
    // Any numeric attribute of the node works as a flag under its own name, with no entry of its
    // own below. This test comes first, so an attribute named like a later flag would take
    // precedence over it.
    if (int i = n.attr_index(name); i >= 0) {
      double v;
      if (values.size() != 1 || !attribute_value(name, values[0], &v))
        return fail(command, "flag \"" + flag + "\" takes one value");
      if (!out_of_range(name, v).empty()) return refuse_value(command, name, v);
      n.values[i] = v;
      continue;
    }
    // The continue in the loop below moves on to the next triple only, so this marks the flag as
    // handled for the outer loop.
    bool done = false;
    for (const triple_flag &t : def.triples) {
      if (flag != t.flag) continue;
      std::vector<double> v;
      if (!numbers(values, v) || v.size() != 3)
        return fail(command, "flag \"" + flag + "\" takes three numbers");
      for (int k = 0; k < 3; ++k) n.values[n.attr_index(t.attrs[k])] = v[k];
      done = true;
    }
    if (done) continue;
    // Leaves the field as it was when the count of words is wrong; the error travels through r to
    // the check at the end of the loop body.
    auto one_text = [&](std::string &field) -> command_result {
      if (values.size() != 1) return fail(command, "flag \"" + flag + "\" takes one text");
      field = values[0];
      return {};
    };
    command_result r;
    if (flag == "-material" && def.has_material) {
      // The new name is stored first and looked up afterwards. If no such material exists, the
      // wrong name stays in n, which does no harm because n is a copy that the caller then drops.
      r = one_text(n.material);
      // A material must be made before what is shaded with it (an empty name takes the material off).
      const node *m = n.material.empty() ? nullptr : scene.find(n.material);
      if (r.ok && !n.material.empty() && (!m || m->kind != node_kind::material))
        return fail(command, "no material named \"" + n.material + "\"");
    } else if (flag == "-texture" && def.has_texture) {
      r = one_text(n.texture);
    } else if ((flag == "-imageName" || flag == "-image") && def.has_image) {
      r = one_text(n.image);
    } else if (flag == "-environment" && n.kind == node_kind::render_globals) {
      r = one_text(n.environment);
    } else if (flag == "-format" && n.kind == node_kind::render_globals) {
      double v;
      if (values.size() != 1 || !attribute_value("outputFormat", values[0], &v))
        return fail(command, "flag \"-format\" takes a format name or code");
      n.values[n.attr_index("outputFormat")] = v;
    } else if (flag == "-size" && n.kind == node_kind::render_globals) {
      std::vector<double> v;
      if (!numbers(values, v) || v.size() != 2) return fail(command, "flag \"-size\" takes two numbers");
      n.values[n.attr_index("xResolution")] = v[0];
      n.values[n.attr_index("yResolution")] = v[1];
    } else if (flag == "-frames" && n.kind == node_kind::render_globals) {
      std::vector<double> v;
      if (!numbers(values, v) || v.size() < 2 || v.size() > 3)
        return fail(command, "flag \"-frames\" takes a start, an end and an optional step");
      n.values[n.attr_index("startFrame")] = v[0];
      n.values[n.attr_index("endFrame")] = v[1];
      if (v.size() == 3) n.values[n.attr_index("byFrame")] = v[2];
    } else if (flag == "-members" && def.has_members) {
      // Replaces the whole list, so the flag without words empties it. -addMembers appends instead
      // and passes over names already in the list.
      n.members = values;
    } else if (flag == "-addMembers" && def.has_members) {
      for (const std::string &m : values)
        if (std::find(n.members.begin(), n.members.end(), m) == n.members.end()) n.members.push_back(m);
    } else if (flag == "-vertices" && def.has_geometry) {
      // Edited by hand: no longer the file's mesh, and no longer shared with other meshes of that file.
      auto g = std::make_shared<mesh_geometry>();
      // The geometry may be shared, so it is never changed in place: a new one is built with the
      // faces carried over, and -faces below does the same with the vertices. Writing into the old
      // one would alter other meshes too.
      if (n.geometry) g->faces = n.geometry->faces;
      n.ply_file.clear();
      n.ply_scale = 1;
      std::vector<double> v;
      if (!numbers(values, v) || v.size() % 3 != 0)
        return fail(command, "flag \"-vertices\" takes x y z for each vertex");
      for (double c : v) {
        // Vertices are stored as float, and a double can be finite yet too large for one: 1e39
        // would turn into infinity, so the test is made on the converted value.
        if (!std::isfinite(float(c))) return fail(command, "vertex coordinate " + number_text(c) + " is out of range");
        g->vertices.push_back(float(c));
      }
      n.geometry = std::move(g);
    } else if (flag == "-faces" && def.has_geometry) {
      auto g = std::make_shared<mesh_geometry>();
      if (n.geometry) g->vertices = n.geometry->vertices;
      n.ply_file.clear();
      n.ply_scale = 1;
      std::vector<double> v;
      if (!numbers(values, v) || v.size() % 3 != 0)
        return fail(command, "flag \"-faces\" takes three vertex indices for each triangle");
      for (double f : v) {
        // The upper bound keeps the conversion to unsigned defined. Whether the index names an
        // existing vertex is not asked yet, since -vertices may still follow in the same command.
        if (f != std::floor(f) || f < 0 || f > 1e9)
          return fail(command, "face indices are whole numbers from 0");
        g->faces.push_back(unsigned(f));
      }
      n.geometry = std::move(g);
    } else {
      return fail(command, "unknown flag \"" + flag + "\"");
    }
    if (!r.ok) return r;
  }
  // Checked after all flags, so -faces and -vertices may come in either order. With 4 vertices the
  // highest index allowed is 3. It also refuses new vertices that are too few for the faces kept
  // from before; to shrink such a mesh, give both flags in one command.
  if (def.has_geometry && n.geometry) {
    size_t count = n.geometry->vertex_count();
    for (unsigned f : n.geometry->faces)
      if (f >= count) return fail(command, "face index " + std::to_string(f) + " names no vertex");
  }
  return {};
}

// Makes a node, or edits the one that already has the name, and gives the node's name back as the
// result. Flags not given leave an existing node's fields as they are.
command_result kind_command(scene_model &scene, const kind_def &def, const std::vector<std::string> &words) {
  parsed_words p = split(words);
  std::string name;
  for (const auto &[flag, values] : p.flags)
    if (flag == "-name" || flag == "-n") {
      if (values.size() != 1) return fail(def.command, "flag \"" + flag + "\" takes one name");
      name = values[0];
    }
  if (!p.positional.empty()) {
    // The name may come as a plain word or by flag, but not both. It has to stand before the first
    // flag, or split would count it among that flag's values.
    if (p.positional.size() > 1 || !name.empty()) return fail(def.command, "more than one name given");
    name = p.positional[0];
  }
  // Any name the user gave is overridden here, so repeated commands of this kind all edit the node
  // called globals_name.
  if (def.kind == node_kind::render_globals) name = globals_name;
  // The dot would break "object.attribute" plugs, which resolve cuts at the last dot.
  if (name.find_first_of(". \t\n\"") != std::string::npos)
    return fail(def.command, "a name may not hold '.', '\"' or white space: \"" + name + "\"");
  node *n = name.empty() ? nullptr : scene.find(name);
  // A command edits nodes of its own kind only: a name already taken by another kind is an error
  // and doesn't replace that node.
  if (n && n->kind != def.kind) return fail(def.command, "\"" + name + "\" is not a " + def.command);
  // Work on a copy (or a node not yet added) so that a bad flag leaves the scene as it was.
  node edited = n ? *n : scene.blank(def.kind, name);
  command_result r = apply_flags(scene, edited, def.command, p);
  if (!r.ok) return r;
  // Taken before edited is moved from below, after which its name can no longer be relied on.
  std::string final_name = edited.name;
  if (n)
    *n = std::move(edited);
  else
    scene.add(std::move(edited));
  scene.touch();
  return text_result(final_name);
}

command_result set_attr(scene_model &scene, const std::vector<std::string> &words) {
  if (words.size() < 2) return fail("setAttr", "expected object.attribute and a value");
  node *n;
  int attr;
  if (auto r = resolve(scene, "setAttr", words[0], &n, &attr); !r.ok) return r;
  // A negative index means the field is not numeric. The statement is then turned into a flag for
  // apply_flags: "ball.material red" becomes -material with the value "red", so both ways of
  // setting it share the same checks.
  if (attr < 0) {
    // Text and list fields take the words of the matching kind flag.
    std::string field = words[0].substr(words[0].rfind('.') + 1);
    const kind_def &def = kind_of(n->kind);
    const std::pair<bool, const char *> fields[] = {
        {def.has_material, "material"}, {def.has_texture, "texture"},   {def.has_image, "imageName"},
        {def.has_members, "members"},   {def.has_geometry, "vertices"}, {def.has_geometry, "faces"}};
    // The list is checked first because apply_flags knows more than fields: it passes over "-name"
    // in silence, so setting "ball.name" would seem to work and do nothing.
    bool known = false;
    for (const auto &[has, f] : fields) known |= has && field == f;
    if (!known) return fail("setAttr", "unknown attribute \"" + words[0] + "\"");
    parsed_words p;
    p.flags.push_back({"-" + field, {words.begin() + 1, words.end()}});
    node edited = *n;
    if (auto r = apply_flags(scene, edited, "setAttr", p); !r.ok) return r;
    *n = std::move(edited);
  } else {
    double v;
    // The same index serves the kind's attrs and the node's values and keys, so the three have to
    // stay in the same order.
    const char *name = kind_of(n->kind).attrs[attr].name;
    if (words.size() != 2 || !attribute_value(name, words[1], &v))
      return fail("setAttr", "\"" + words[0] + "\" takes one number");
    if (!out_of_range(name, v).empty()) return refuse_value("setAttr", name, v);
    n->values[attr] = v;
    // A plain value replaces the animation. With keys left in place, get_attr would go on reading
    // the keyed value and the one just set would not show.
    n->keys[attr].clear();
  }
  scene.touch();
  return {};
}

command_result get_attr(scene_model &scene, const std::vector<std::string> &words) {
  parsed_words p = split(words);
  // The plug has to come before -time: in "-time 5 ball.radius" split gives both words to the
  // flag, no positional word is left, and the command fails here.
  if (p.positional.size() != 1) return fail("getAttr", "expected object.attribute");
  double time = 0;
  bool timed = false;
  for (const auto &[flag, values] : p.flags) {
    if (flag != "-time" && flag != "-t") return fail("getAttr", "unknown flag \"" + flag + "\"");
    if (values.size() != 1 || !is_number(values[0], &time))
      return fail("getAttr", "flag \"-time\" takes a number");
    timed = true;
  }
  node *n;
  int attr;
  if (auto r = resolve(scene, "getAttr", p.positional[0], &n, &attr); !r.ok) return r;
  if (attr < 0) {
    std::string field = p.positional[0].substr(p.positional[0].rfind('.') + 1);
    // These fields are read from a node of any kind, without asking whether the kind uses them.
    if (field == "material") return text_result(n->material);
    if (field == "texture") return text_result(n->texture);
    if (field == "imageName") return text_result(n->image);
    if (field == "environment") return text_result(n->environment);
    if (field == "members") {
      command_result r;
      r.is_list = true;
      r.list = n->members;
      return r;
    }
    return fail("getAttr", "no attribute \"" + p.positional[0] + "\"");
  }
  // Without -time, an attribute with keys is read at time 0 and one without keys gives its plain
  // value.
  return text_result(number_text(timed                   ? n->value(attr, time)
                                 : n->keys[attr].empty() ? n->values[attr]
                                                         : n->value(attr, 0)));
}

// The attribute may be given as a plain word or by -attribute; if both are there, the flag wins. A
// known flag with the wrong values falls through to the same error as an unknown flag.
command_result set_key(scene_model &scene, const std::vector<std::string> &words) {
  parsed_words p = split(words);
  std::string plug = p.positional.size() == 1 ? p.positional[0] : "";
  if (p.positional.size() > 1) return fail("setKey", "more than one attribute given");
  double time = 0, value = 0;
  bool have_time = false, have_value = false;
  for (const auto &[flag, values] : p.flags) {
    if ((flag == "-attribute" || flag == "-at") && values.size() == 1) {
      plug = values[0];
    } else if ((flag == "-time" || flag == "-t") && values.size() == 1 && is_number(values[0], &time)) {
      have_time = true;
    } else if ((flag == "-value" || flag == "-v") && values.size() == 1 && is_number(values[0], &value)) {
      have_value = true;
    } else {
      return fail("setKey", "bad flag or value \"" + flag + "\"");
    }
  }
  if (plug.empty() || !have_time) return fail("setKey", "expected -attribute object.attribute and -time");
  node *n;
  int attr;
  if (auto r = resolve(scene, "setKey", plug, &n, &attr); !r.ok) return r;
  if (attr < 0) return fail("setKey", "\"" + plug + "\" is not a numeric attribute");
  // Without -value the key holds what the attribute already has at that time, which pins the
  // current state. It has to be read before the key goes in, and it passes the same range check as
  // a value typed by the user.
  if (!have_value) value = n->value(attr, time);
  if (const char *name = kind_of(n->kind).attrs[attr].name; !out_of_range(name, value).empty())
    return refuse_value("setKey", name, value);
  insert_key(n->keys[attr], time, value);
  scene.touch();
  return {};
}

// The words are read directly and not through split, which would make the names after -add values
// of that flag. So -add may stand anywhere among the names.
command_result select_command(scene_model &scene, const std::vector<std::string> &words) {
  bool add = false;
  std::vector<std::string> names;
  for (const std::string &w : words) {
    if (w == "-add")
      add = true;
    else if (w == "-clear" || w == "-cl")
      scene.clear_active();
    else if (is_flag(w))
      return fail("select", "unknown flag \"" + w + "\"");
    else
      names.push_back(w);
  }
  // All names are checked before any is made active, so one unknown name doesn't leave half of
  // them selected.
  for (const std::string &name : names)
    if (!scene.find(name)) return fail("select", "no object named \"" + name + "\"");
  // Names without -add replace the selection. With no words at all nothing changes, and the
  // command just lists the active objects.
  if (!add && !names.empty()) scene.clear_active();
  for (const std::string &name : names) scene.make_active(name);
  command_result r;
  r.is_list = true;
  r.list = scene.active();
  return r;
}

command_result delete_command(scene_model &scene, const std::vector<std::string> &words) {
  // Every name is checked before the first removal, so the command doesn't stop halfway at a bad
  // one. The render globals node is refused.
  for (const std::string &name : words)
    if (!scene.find(name) || name == globals_name) return fail("delete", "cannot delete \"" + name + "\"");
  for (const std::string &name : words) scene.remove(name);
  return {};
}

command_result ls_command(scene_model &scene, const std::vector<std::string> &words) {
  const kind_def *only = nullptr;
  if (words.size() == 2 && words[0] == "-type") {
    // The type is given as the command that makes such nodes; without it the names of all nodes
    // are listed, in the order the scene holds them.
    only = find_kind(words[1]);
    if (!only) return fail("ls", "unknown type \"" + words[1] + "\"");
  } else if (!words.empty()) {
    return fail("ls", "expected nothing or -type <command>");
  }
  command_result r;
  r.is_list = true;
  for (const node &n : scene.nodes())
    if (!only || n.kind == only->kind) r.list.push_back(n.name);
  return r;
}

// A relative file name found from the working directory, else from the first of the scene's folders that
// holds it; as it is when none does.
std::string resolve_file(const scene_model &scene, const std::string &name) {
  // An absolute name is returned unchecked, and so is a name found nowhere; the error for a file
  // that isn't there then comes from reading it.
  if (name.empty() || name[0] == '/' || access(name.c_str(), F_OK) == 0) return name;
  for (const std::string &dir : scene.file_dirs)
    if (std::string path = dir + "/" + name; access(path.c_str(), F_OK) == 0) return path;
  return name;
}

// The mesh of a PLY file: read once per scene while any mesh holds it, shared after that.
command_result mesh_of_file(scene_model &scene, const std::string &file,
                            std::shared_ptr<const mesh_geometry> &geometry) {
  std::string path = resolve_file(scene, file);
  struct stat st;
  std::string identity;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // Device, inode, size and modification time stand for the file's content: two paths to one
    // file share a mesh, while a file that has since been rewritten gets a new identity and is
    // read again. If the path is no regular file, identity stays empty and nothing is shared.
    identity = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
               ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    // The map does not keep a mesh alive. lock gives null when the identity is new or when the
    // last mesh using it is gone, and the file is read again.
    if (auto known = scene.meshes_read[identity].lock()) {
      geometry = std::move(known);
      return {};
    }
  }
  auto mesh = std::make_shared<mesh_geometry>();
  std::string error;
  if (!read_ply(path, *mesh, error)) return fail("importPly", error);
  // Stored only after a successful read, so a file that failed is tried afresh the next time.
  if (!identity.empty()) scene.meshes_read[identity] = mesh;
  geometry = std::move(mesh);
  return {};
}

// importPly: a mesh read from a PLY file, scaled, turned and placed, with a material.
command_result import_ply(scene_model &scene, const std::vector<std::string> &words) {
  parsed_words p = split(words);
  if (!p.positional.empty()) return fail("importPly", "unexpected word \"" + p.positional[0] + "\"");
  std::string file, name, material;
  std::vector<double> position, rotation;
  double scale = 1;
  bool has_material = false;
  for (const auto &entry : p.flags) {
    const std::string &flag = entry.first;
    const std::vector<std::string> &values = entry.second;
    auto one = [&](std::string &field) {
      if (values.size() != 1) return false;
      field = values[0];
      return true;
    };
    // Each branch sets ok to whether the flag's values fit, so one message below serves them all.
    // For -material it also records that the flag was given, since an empty name is a valid value
    // there.
    bool ok;
    if (flag == "-file" || flag == "-f")
      ok = one(file);
    else if (flag == "-name" || flag == "-n")
      ok = one(name);
    else if (flag == "-material")
      ok = has_material = one(material);
    else if (flag == "-position")
      ok = numbers(values, position) && position.size() == 3;
    else if (flag == "-rotation")
      ok = numbers(values, rotation) && rotation.size() == 3;
    else if (flag == "-scale")
      ok = values.size() == 1 && is_number(values[0], &scale) && scale != 0;
    else
      return fail("importPly", "unknown flag \"" + flag + "\"");
    if (!ok)
      return fail("importPly", "flag \"" + flag + "\" takes " +
                                   (flag == "-position" || flag == "-rotation" ? "three numbers"
                                    : flag == "-scale"                         ? "a number other than 0"
                                                                               : "one text"));
  }
  if (file.empty() || name.empty()) return fail("importPly", "expected -file NAME and -name MESH");
  if (name.find_first_of(". \t\n\"") != std::string::npos)
    return fail("importPly", "a name may not hold '.', '\"' or white space: \"" + name + "\"");
  // An existing mesh of that name is updated in place. All checks and the reading of the file come
  // before the first change, so a failed import leaves the nodes as they were.
  node *existing = scene.find(name);
  if (existing && existing->kind != node_kind::mesh)
    return fail("importPly", "\"" + name + "\" is not a mesh");
  if (has_material && !material.empty()) {
    const node *m = scene.find(material);
    if (!m || m->kind != node_kind::material) return fail("importPly", "no material named \"" + material + "\"");
  }
  std::shared_ptr<const mesh_geometry> geometry;
  if (command_result r = mesh_of_file(scene, file, geometry); !r.ok) return r;
  command_result result;
  // No faces is a warning and not an error: the mesh is still made, and a file with points only is
  // told apart from an empty one.
  if (geometry->faces.empty())
    result.warnings.push_back("importPly: " + file + " holds " +
                              (geometry->vertices.empty() ? std::string("nothing")
                                                          : std::to_string(geometry->vertex_count()) +
                                                                " points and no faces") +
                              "; the mesh \"" + name + "\" shows nothing");
  node *n = existing ? existing : scene.create(node_kind::mesh, name);
  n->geometry = std::move(geometry);
  n->ply_file = file;
  // The scale is kept beside the geometry and not multiplied into the vertices, so meshes of one
  // file can share them at different sizes. An import without -scale puts it back to 1.
  n->ply_scale = scale;
  if (has_material) n->material = material;
  // Position, rotation and material change only when given, so importing again under the same name
  // keeps the mesh where it was. The attribute names are put together from a letter: k = 1 gives
  // "translateY".
  if (!position.empty())
    for (int k = 0; k < 3; ++k) n->values[n->attr_index(std::string("translate") + "XYZ"[k])] = position[k];
  if (!rotation.empty())
    for (int k = 0; k < 3; ++k) n->values[n->attr_index(std::string("rotate") + "XYZ"[k])] = rotation[k];
  scene.touch();
  result.text = n->name;
  return result;
}

using handler = std::function<command_result(scene_model &, const std::vector<std::string> &)>;

// Built on the first call. Both run_command and command_names read this table, so a command added
// here is run and listed; its usage line is kept apart, in command_usage.
const std::map<std::string, handler> &plain_commands() {
  static const std::map<std::string, handler> table = {
      {"setAttr", set_attr},      {"getAttr", get_attr},      {"setKey", set_key},
      {"select", select_command}, {"delete", delete_command}, {"ls", ls_command},
      {"importPly", import_ply},
  };
  return table;
}

}  // namespace

int format_word_code(const std::string &word) { return lookup(format_words, word); }

int filter_word_code(const std::string &word) { return lookup(filter_words, word); }

int format_code(const std::string &keyword) {
  double v;
  // A number has to be whole and from 0 to 99, or the result is -1: "24" gives 24, while "24.5"
  // and "100" give -1 without a look at the keywords. The range is tested before the conversion to
  // int.
  if (is_number(keyword, &v)) return v == std::floor(v) && v >= 0 && v < 100 ? int(v) : -1;
  return format_word_code(keyword);
}

int filter_code(const std::string &keyword) {
  double v;
  if (is_number(keyword, &v)) return v == std::floor(v) && v >= 0 && v <= 6 ? int(v) : -1;
  return filter_word_code(keyword);
}

std::string command_usage(const std::string &command) {
  // For kind commands the line is put together from the same definition that apply_flags works
  // from, so a new attribute or triple flag shows up by itself.
  if (const kind_def *def = find_kind(command)) {
    std::string u = command;
    if (def->kind != node_kind::render_globals) u += " [-name name]";
    for (const triple_flag &t : def->triples) u += std::string(" [") + t.flag + " x y z]";
    for (const attr_def &a : def->attrs) u += std::string(" [-") + a.name + " value]";
    if (def->has_material) u += " [-material name]";
    if (def->has_texture) u += " [-texture file]";
    if (def->has_image)
      u += " [-imageName name] [-format word] [-size w h] [-frames start end [by]] [-environment file]";
    if (def->has_members) u += " [-members names...] [-addMembers names...]";
    if (def->has_geometry) u += " [-vertices x y z ...] [-faces a b c ...]";
    return u;
  }
  static const std::map<std::string, std::string> usage = {
      {"setAttr", "setAttr object.attribute value: sets an attribute (and drops its keys)"},
      {"getAttr", "getAttr object.attribute [-time t]: an attribute's value"},
      {"setKey", "setKey -attribute object.attribute -time t [-value v]: an animation key"},
      {"select", "select [-add] [-clear] names...: the active objects"},
      {"delete", "delete names...: removes objects"},
      {"ls", "ls [-type command]: the names of the scene's objects"},
      {"importPly",
       "importPly -file NAME -name MESH [-material M] [-position x y z] [-rotation x y z] [-scale s]: a mesh "
       "from a PLY file (turned about x, then y, then z, in degrees)"},
  };
  auto it = usage.find(command);
  // A command without an entry gets its bare name back, not an empty line.
  return it == usage.end() ? command : it->second;
}

std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (const kind_def &k : kind_table()) names.push_back(k.command);
  for (const auto &[name, h] : plain_commands()) names.push_back(name);
  return names;
}

command_result run_command(scene_model &scene, const std::string &command,
                           const std::vector<std::string> &words) {
  // Kind commands are looked up first, so a kind with the same name as a plain command would hide
  // it.
  if (const kind_def *def = find_kind(command)) return kind_command(scene, *def, words);
  auto it = plain_commands().find(command);
  if (it == plain_commands().end()) return fail(command, "not a scene command");
  return it->second(scene, words);
}

}  // namespace kscene
