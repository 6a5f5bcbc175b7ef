// Turning an icon name given to the icon picker into the file name and folder its dialog opens on.
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct icon_choice {
  std::string file;    // file name without folder
  std::string folder;  // folder without a trailing separator; empty for none
  bool operator==(const icon_choice &) const = default;
};

// Splits a name at its last "/" or "\" into folder and file name ("a/b.xpm" -> "a", "b.xpm"; "/b" -> "/").
icon_choice split_icon_name(std::string_view name);

// "USER" + stem + ".bmp" for an .xpm name (any case), else "USER" + the name: the form in which icons that
// users made themselves are kept in the extras folder.
std::string user_icon_name(std::string_view file);

// Resolves the name against the installation at kova_location (null when KOVA_LOCATION is unset): the given
// folder, then <location>/icons, then <location>/extras/icons under the user form of the name; the first
// existing file wins. A folder of "." stands for the extras folder (without a location, for no folder at
// all). An unresolved name keeps its file name and folder.
icon_choice resolve_icon_name(std::string_view name, const char *kova_location,
                              const std::function<bool(const std::string &)> &exists);

// Where the picker opens when no folder is remembered: <location>/icons, else ".".
std::string default_icon_folder(const char *kova_location);
