// The interface's own preferences, each kept in a script of the preference directory that rebuilds it:
// display colours, window places, hotkeys and named commands, with the commands that set them.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include "tstring.h"

struct rgb_colour {
  double r, g, b;
  bool operator==(const rgb_colour &) const = default;
};

// Saving a table: its statements are written to a file of the preference directory (through a temporary
// file and a rename); text receives the file written, or why it failed.
bool save_statements(const std::string &file, const std::string &statements, Tstring &text);
// Sources a file of the preference directory when it exists.
void read_statements(const std::string &file);

// Named colours of the interface ("displayRGBColor name r g b"); the preview's background is "background".
struct TdisplayRGBColorAction {
  static void initDefaultColorTable();
  static std::optional<rgb_colour> colour(const std::string &name);
  static void setColour(const std::string &name, rgb_colour c);
  static void readColors();
  static bool saveColors(Tstring &text);
};
// Named colour-index choices ("displayColor name index").
struct TdisplayColorAction {
  static std::optional<int> index(const std::string &name);
  static void setIndex(const std::string &name, int index);
  static void readColors();
  static bool saveColors(Tstring &text);
};
// The palette of indexed colours ("colorIndex n r g b"), entries 1 to 16.
struct TcolorIndexAction {
  static constexpr int kSize = 16;
  static rgb_colour colour(int index);
  static bool setColour(int index, rgb_colour c);
  static void readColors();
  static bool saveColors(Tstring &text);
};

// Remembered places of named windows ("windowPref -topLeft y x -size w h name").
struct window_place {
  int top, left, width, height;
};
class TwindowManager {
 public:
  std::optional<window_place> place(const std::string &name) const;
  void setPlace(const std::string &name, window_place p) { fPlaces[name] = p; }
  // Records the places of the open windows, then writes all of them.
  bool saveWindowPreferences(Tstring &text);
  void readWindowPreferences();

 private:
  std::map<std::string, window_place> fPlaces;
};
extern TwindowManager *gTheWindowManager;

// Named commands ("nameCommand -command text name"), run by hotkeys.
class TnameCommandManager {
 public:
  static TnameCommandManager *current();
  void initObjects(bool keepDefaults);
  bool saveObjects(Tstring &text);
  const std::string *command(const std::string &name) const;
  void set(const std::string &name, const std::string &command) { fCommands[name] = command; }

 private:
  std::map<std::string, std::string> fCommands;
};

// Keys bound to named commands ("hotkey -key k -name n"); the main windows hand their keys here.
class ThotkeyManager {
 public:
  static ThotkeyManager *current();
  void readKeys(bool keepDefaults);
  bool saveKeys(Tstring &text);
  void bind(const std::string &key, const std::string &name);
  // Runs the named command bound to the key; false when the key is not bound.
  bool dispatch(const std::string &key);
  bool saveFlag() const { return fSaveFlag; }

 private:
  std::map<std::string, std::string> fKeys;
  bool fSaveFlag = false;  // set when a binding changed during the run
};

// Repeats the last statement typed into the command window ("repeatLast").
class TrepeatCommandManager {
 public:
  static TrepeatCommandManager *current();
  void remember(const std::string &statement) { fLast = statement; }
  const std::string &last() const { return fLast; }

 private:
  std::string fLast;
};

// The managers of an interactive run: made after the layout, released by the interface teardown (which saves
// hotkeys and named commands unless keepDefaults).
struct TinterfaceManagers {
  static void create(bool keepDefaults);
  static void release(bool keepDefaults);
};

// Registers the commands above (displayRGBColor, displayColor, colorIndex, windowPref, nameCommand, hotkey,
// repeatLast).
void registerInterfacePrefCommands();
