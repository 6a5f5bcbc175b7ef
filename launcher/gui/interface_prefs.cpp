// The interface's own preferences, each kept in a script of the preference directory that rebuilds it:
// display colours, window places, hotkeys and named commands, with the commands that set them.
#include "interface_prefs.h"

#include <unistd.h>
#include <wx/toplevel.h>

#include <cstdio>
#include <memory>

#include "command_engine.h"
#include "environment.h"
#include "scene_model.h"
#include "ui_inventory.h"

namespace {
// Holds the interface's colours, window places, hotkeys and named commands in memory, and stores
// each kind as a script of the very commands that set it. Saving writes one statement per entry;
// reading sources the script, so its statements come back through the command functions here into
// the same tables. The commands must therefore be registered before a script is read. Hotkeys and
// named commands also need their managers, which exist only between TinterfaceManagers::create and
// release, while colours and window places live as long as the process.
constexpr const char *rgb_colours_file = "displayRGBColors.ksl";
constexpr const char *colour_choices_file = "displayColors.ksl";
constexpr const char *palette_file = "colorIndex.ksl";
constexpr const char *window_places_file = "windowPrefs.ksl";
constexpr const char *hotkeys_file = "userHotkeys.ksl";
constexpr const char *named_commands_file = "userNamedCommands.ksl";

// The interface's tables: process-wide like the interface itself, touched by the main thread only.
struct tables {
  std::map<std::string, rgb_colour> rgb;
  std::map<std::string, int> choices;
  std::array<rgb_colour, TcolorIndexAction::kSize> palette{};
};
// Built on first use. Until initDefaultColorTable runs, the two maps are empty unless a command
// has filled them.
tables &the_tables() {
  static tables t;
  return t;
}

// These three are null outside create and release, so the commands that use them check current()
// first.
std::unique_ptr<TnameCommandManager> name_manager;
std::unique_ptr<ThotkeyManager> hotkey_manager;
std::unique_ptr<TrepeatCommandManager> repeat_manager;
// A plain static object, unlike the managers above, so windowPref works before create and after
// release.
TwindowManager window_manager;

std::string number(double v) { return kscene::number_text(v); }
std::string quote(const std::string &s) { return kscene::quoted(s); }

// Flags and their values in the order written, then the remaining plain words.
struct parsed_args {
  std::map<std::string, std::vector<TkslValue>> flags;
  std::vector<TkslValue> words;
};
// table: flag names (short and long) -> how many values follow.
bool parse_args(TcommandContext &ctx, const std::vector<std::tuple<const char *, const char *, int>> &table,
                parsed_args &out) {
  // Walks the arguments once: a flag takes its values along, and anything else becomes a plain
  // word. On failure the error is already set in ctx, so callers just return 1.
  const auto &args = ctx.args;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].kind != TkslValue::kFlag) {
      out.words.push_back(args[i]);
      continue;
    }
    bool known = false;
    for (const auto &[shortName, longName, count] : table) {
      if (args[i].s != shortName && args[i].s != longName) continue;
      known = true;
      // The last value sits at i + count, which must be below the size: a flag at 3 that needs 2
      // values fails with 5 arguments and passes with 6.
      if (i + count >= args.size() && count > 0) {
        ctx.fail("Flag " + args[i].s + " needs " + std::to_string(count) + " value(s).");
        return false;
      }
      // Stored under the long name whichever form was typed, so callers look up one key. A
      // repeated flag appends its values, and callers read from the front, so the first one
      // counts.
      auto &values = out.flags[longName];
      for (int k = 0; k < count; ++k) values.push_back(args[++i]);
      // A flag without values gets a 1, so its list is not empty.
      if (count == 0) values.push_back(TkslValue::integer(1));
      break;
    }
    if (!known) {
      ctx.fail("Invalid flag: " + args[i].s);
      return false;
    }
  }
  return true;
}

bool one_word(TcommandContext &ctx, const parsed_args &p, std::string &word) {
  if (p.words.size() != 1) {
    ctx.fail(ctx.name + " needs one name.");
    return false;
  }
  word = p.words[0].asText();
  return true;
}

// Has a query form and a setting form. The query answers the three components as texts, in the
// order r, g, b.
int rgb_command(TcommandContext &ctx) {
  const auto &a = ctx.args;
  if (a.size() == 2 && a[0].isFlag("-q")) {
    auto c = TdisplayRGBColorAction::colour(a[1].asText());
    if (!c) return ctx.fail("No display colour named \"" + a[1].asText() + "\".");
    ctx.result.set(TstringArray{number(c->r), number(c->g), number(c->b)});
    return 0;
  }
  if (a.size() != 4 || a[0].kind == TkslValue::kFlag)
    return ctx.fail("Usage: displayRGBColor name r g b; or displayRGBColor -q name;");
  TdisplayRGBColorAction::setColour(a[0].asText(), {a[1].asFloat(), a[2].asFloat(), a[3].asFloat()});
  return 0;
}

int choice_command(TcommandContext &ctx) {
  const auto &a = ctx.args;
  if (a.size() != 2 || a[0].kind == TkslValue::kFlag) return ctx.fail("Usage: displayColor name index;");
  TdisplayColorAction::setIndex(a[0].asText(), int(a[1].asInt()));
  return 0;
}

int palette_command(TcommandContext &ctx) {
  const auto &a = ctx.args;
  if (a.size() != 4) return ctx.fail("Usage: colorIndex index r g b;");
  // The range check lies in setColour, which leaves the palette alone when it refuses the index.
  if (!TcolorIndexAction::setColour(int(a[0].asInt()), {a[1].asFloat(), a[2].asFloat(), a[3].asFloat()}))
    return ctx.fail("Colour index " + a[0].asText() + " is outside 1 to 16.");
  return 0;
}

int window_pref_command(TcommandContext &ctx) {
  parsed_args p;
  if (!parse_args(ctx, {{"-tl", "-topLeft", 2}, {"-wh", "-size", 2}}, p)) return 1;
  std::string name;
  if (!one_word(ctx, p, name)) return 1;
  // Starts from the known place, so a call with only -size keeps the position. For a new name,
  // "-size 800 600" gives top 0, left 0, 800 by 600.
  window_place place = gTheWindowManager->place(name).value_or(window_place{0, 0, 640, 480});
  if (auto f = p.flags.find("-topLeft"); f != p.flags.end())
    place.top = int(f->second[0].asInt()), place.left = int(f->second[1].asInt());
  if (auto f = p.flags.find("-size"); f != p.flags.end())
    place.width = int(f->second[0].asInt()), place.height = int(f->second[1].asInt());
  gTheWindowManager->setPlace(name, place);
  return 0;
}

int name_command(TcommandContext &ctx) {
  parsed_args p;
  if (!parse_args(ctx, {{"-c", "-command", 1}}, p)) return 1;
  std::string name;
  if (!one_word(ctx, p, name)) return 1;
  auto f = p.flags.find("-command");
  if (f == p.flags.end()) return ctx.fail("nameCommand needs -command.");
  if (!TnameCommandManager::current()) return ctx.fail("Named commands exist in an interactive session only.");
  TnameCommandManager::current()->set(name, f->second[0].asText());
  ctx.result.set(Tstring(name));
  return 0;
}

// Binds a key to a name without checking that a command of that name exists; dispatch() looks it
// up when the key is pressed. Hotkeys can therefore be read before the named commands.
int hotkey_command(TcommandContext &ctx) {
  parsed_args p;
  if (!parse_args(ctx, {{"-k", "-key", 1}, {"-n", "-name", 1}}, p)) return 1;
  auto key = p.flags.find("-key");
  auto name = p.flags.find("-name");
  if (key == p.flags.end() || name == p.flags.end()) return ctx.fail("hotkey needs -key and -name.");
  if (!ThotkeyManager::current()) return ctx.fail("Hotkeys exist in an interactive session only.");
  ThotkeyManager::current()->bind(key->second[0].asText(), name->second[0].asText());
  return 0;
}

int repeat_command(TcommandContext &ctx) {
  auto *manager = TrepeatCommandManager::current();
  if (!manager || manager->last().empty()) return ctx.fail("There is no command to repeat.");
  // Held as a copy, so the text stays the same during the run even if the statement changes what
  // the manager remembers.
  std::string statement = manager->last();
  return ctx.engine.execute(statement, "", false, &ctx.result);
}
}  // namespace

// Points at a static object; it must not be deleted.
TwindowManager *gTheWindowManager = &window_manager;

// Writes a temporary file beside the target and renames it over the target only when complete, so
// a failed save leaves the previous file as it was. text receives the path on success and the
// reason on failure.
bool save_statements(const std::string &file, const std::string &statements, Tstring &text) {
  const std::string path = thePreferenceDirectory() + file;
  const std::string temporary = path + ".saving";
  FILE *out = fopen(temporary.c_str(), "w");
  if (!out) {
    text = "cannot write " + path;
    return false;
  }
  bool written = fwrite(statements.data(), 1, statements.size(), out) == statements.size();
  // fclose comes first in the condition so that it runs even after a short write. Its result
  // counts too, because buffered data may reach the disk only here.
  written = fclose(out) == 0 && written;
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    text = "cannot write " + path;
    return false;
  }
  text = path;
  return true;
}

// A script that is absent or unreadable is skipped quietly, which leaves the current values in
// force, as on a first run.
void read_statements(const std::string &file) {
  const std::string path = thePreferenceDirectory() + file;
  if (access(path.c_str(), R_OK) == 0) sourceFile(path, 0);
}

// Replaces the colour tables as a whole, so it has to run before the saved colours are read, or it
// would discard them.
void TdisplayRGBColorAction::initDefaultColorTable() {
  auto &t = the_tables();
  t.rgb = {{"background", {0.36, 0.38, 0.42}}, {"backgroundBottom", {0.16, 0.17, 0.2}}, {"label", {1, 1, 1}}};
  t.choices = {{"grid", 1}, {"selection", 14}};
  for (int i = 0; i < int(t.palette.size()); ++i) {
    // A grey ramp: the first entry gets 0 (black), the last gets 1 (white), with equal steps
    // between.
    double v = i / double(TcolorIndexAction::kSize - 1);
    t.palette[i] = {v, v, v};
  }
}

std::optional<rgb_colour> TdisplayRGBColorAction::colour(const std::string &name) {
  auto &rgb = the_tables().rgb;
  auto f = rgb.find(name);
  if (f == rgb.end()) return std::nullopt;
  return f->second;
}
// Adds the name if it is new, so scripts and users can define colours beyond the defaults.
void TdisplayRGBColorAction::setColour(const std::string &name, rgb_colour c) { the_tables().rgb[name] = c; }
void TdisplayRGBColorAction::readColors() { read_statements(rgb_colours_file); }
bool TdisplayRGBColorAction::saveColors(Tstring &text) {
  std::string s;
  // The map is sorted by name, so the same colours give the same file whatever order they were set
  // in.
  for (const auto &[name, c] : the_tables().rgb)
    s += "displayRGBColor " + quote(name) + " " + number(c.r) + " " + number(c.g) + " " + number(c.b) + ";\n";
  return save_statements(rgb_colours_file, s, text);
}

std::optional<int> TdisplayColorAction::index(const std::string &name) {
  auto &choices = the_tables().choices;
  auto f = choices.find(name);
  if (f == choices.end()) return std::nullopt;
  return f->second;
}
void TdisplayColorAction::setIndex(const std::string &name, int index) { the_tables().choices[name] = index; }
void TdisplayColorAction::readColors() { read_statements(colour_choices_file); }
bool TdisplayColorAction::saveColors(Tstring &text) {
  std::string s;
  for (const auto &[name, index] : the_tables().choices)
    s += "displayColor " + quote(name) + " " + std::to_string(index) + ";\n";
  return save_statements(colour_choices_file, s, text);
}

// Indices count from 1 while the array counts from 0, so index 1 reads palette[0]. An index out of
// range gives black instead of an error.
rgb_colour TcolorIndexAction::colour(int index) {
  if (index < 1 || index > kSize) return {0, 0, 0};
  return the_tables().palette[index - 1];
}
bool TcolorIndexAction::setColour(int index, rgb_colour c) {
  if (index < 1 || index > kSize) return false;
  the_tables().palette[index - 1] = c;
  return true;
}
void TcolorIndexAction::readColors() { read_statements(palette_file); }
bool TcolorIndexAction::saveColors(Tstring &text) {
  std::string s;
  // Writes the whole palette, defaults included, so reading it back does not depend on the
  // built-in ramp.
  for (int i = 1; i <= kSize; ++i) {
    rgb_colour c = colour(i);
    s += "colorIndex " + std::to_string(i) + " " + number(c.r) + " " + number(c.g) + " " + number(c.b) + ";\n";
  }
  return save_statements(palette_file, s, text);
}

std::optional<window_place> TwindowManager::place(const std::string &name) const {
  auto f = fPlaces.find(name);
  if (f == fPlaces.end()) return std::nullopt;
  return f->second;
}

// Refreshes the places of the windows now shown, then writes the whole map. Windows that are
// hidden or were not opened in this session keep the place recorded earlier.
bool TwindowManager::saveWindowPreferences(Tstring &text) {
  for (wxTopLevelWindow *w : gUIInventory.windows()) {
    if (gUIInventory.ignoresDeleteUICmd(w) || !w->IsShown()) continue;
    wxRect r = w->GetRect();
    // Top comes before left, so y goes first: a window at x 100, y 40 is written as "-topLeft 40
    // 100".
    fPlaces[w->GetName().utf8_string()] = {r.y, r.x, r.width, r.height};
  }
  std::string s;
  for (const auto &[name, p] : fPlaces)
    s += "windowPref -topLeft " + std::to_string(p.top) + " " + std::to_string(p.left) + " -size " +
         std::to_string(p.width) + " " + std::to_string(p.height) + " " + quote(name) + ";\n";
  return save_statements(window_places_file, s, text);
}

void TwindowManager::readWindowPreferences() { read_statements(window_places_file); }

TnameCommandManager *TnameCommandManager::current() { return name_manager.get(); }
// The script's nameCommand statements find their manager through current(), so this object must
// already be the installed one when it is called.
void TnameCommandManager::initObjects(bool keepDefaults) {
  if (!keepDefaults) read_statements(named_commands_file);
}
bool TnameCommandManager::saveObjects(Tstring &text) {
  std::string s;
  for (const auto &[name, command] : fCommands) s += "nameCommand -command " + quote(command) + " " + quote(name) + ";\n";
  return save_statements(named_commands_file, s, text);
}
// The result points into the manager's own map: null for an unknown name, and not to be kept
// beyond release.
const std::string *TnameCommandManager::command(const std::string &name) const {
  auto f = fCommands.find(name);
  return f == fCommands.end() ? nullptr : &f->second;
}

ThotkeyManager *ThotkeyManager::current() { return hotkey_manager.get(); }
void ThotkeyManager::readKeys(bool keepDefaults) {
  if (!keepDefaults) read_statements(hotkeys_file);
  // Needed after the read because the script's hotkey statements go through bind(), which raises
  // the flag.
  fSaveFlag = false;  // what was just read needs no saving
}
bool ThotkeyManager::saveKeys(Tstring &text) {
  std::string s;
  for (const auto &[key, name] : fKeys) s += "hotkey -key " + quote(key) + " -name " + quote(name) + ";\n";
  bool ok = save_statements(hotkeys_file, s, text);
  // After a failed save the flag stays up, so the keys still count as unsaved.
  if (ok) fSaveFlag = false;
  return ok;
}
// Replaces an earlier binding of the key, and raises the flag even when the name is unchanged.
void ThotkeyManager::bind(const std::string &key, const std::string &name) {
  fKeys[key] = name;
  fSaveFlag = true;
}
// The answer tells whether the key is bound, not whether its command worked: a binding to an
// unknown name warns and still gives true.
bool ThotkeyManager::dispatch(const std::string &key) {
  auto f = fKeys.find(key);
  if (f == fKeys.end()) return false;
  const std::string *command = TnameCommandManager::current() ? TnameCommandManager::current()->command(f->second)
                                                              : nullptr;
  if (!command) {
    displayWarning(Tstring("Hotkey " + key + " names no command \"" + f->second + "\"."));
    return true;
  }
  executeCommand(*command, true, true, nullptr, 1, 0);
  return true;
}

TrepeatCommandManager *TrepeatCommandManager::current() { return repeat_manager.get(); }

// Installs the managers before anything is read, since the sourced statements reach them through
// current() and would fail on a null one. With keepDefaults the scripts are not read and the
// managers start empty.
void TinterfaceManagers::create(bool keepDefaults) {
  repeat_manager = std::make_unique<TrepeatCommandManager>();
  hotkey_manager = std::make_unique<ThotkeyManager>();
  name_manager = std::make_unique<TnameCommandManager>();
  ThotkeyManager::current()->readKeys(keepDefaults);
  TnameCommandManager::current()->initObjects(keepDefaults);
}

// Saves before each manager is destroyed, as its entries go with it. A second call finds null
// pointers and does nothing.
void TinterfaceManagers::release(bool keepDefaults) {
  Tstring text;
  if (name_manager) {
    if (!keepDefaults) name_manager->saveObjects(text);
    name_manager.reset();
  }
  if (hotkey_manager) {
    // Hotkeys are written only if a binding changed since the last read or save, whereas named
    // commands above are written each time. keepDefaults suppresses both, so a run with defaults
    // does not overwrite the user's files.
    if (hotkey_manager->saveFlag() && !keepDefaults) hotkey_manager->saveKeys(text);
    hotkey_manager.reset();
  }
  repeat_manager.reset();
}

// Has to run before the first preference script is sourced, because those scripts consist of these
// commands. Renaming one, or changing its flags, also means changing the matching save function,
// and files already saved would no longer read back.
void registerInterfacePrefCommands() {
  registerCommand("displayRGBColor", rgb_command, kCmdPure, "displayRGBColor name r g b; -q name: a display colour");
  registerCommand("displayColor", choice_command, kCmdPure, "displayColor name index: a colour-index choice");
  registerCommand("colorIndex", palette_command, kCmdPure, "colorIndex n r g b: an entry of the palette");
  registerCommand("windowPref", window_pref_command, kCmdPure, "windowPref -topLeft y x -size w h name");
  registerCommand("nameCommand", name_command, kCmdPure, "nameCommand -command text name");
  registerCommand("hotkey", hotkey_command, kCmdPure, "hotkey -key k -name namedCommand");
  registerCommand("repeatLast", repeat_command, kCmdPure, "repeatLast: runs the last typed statement again");
}
