// Which picture the start-up window shows: the Vanta picture when the Vanta editor plug-in is installed.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum class startup_picture { ubr, vanta };

// The plug-in files looked for, one per entry of the ";"-separated plug-in path, in order. An empty entry
// gets no "/" added, so the plug-in name alone is tried (relative to the current directory).
std::vector<std::string> vanta_plug_in_candidates(std::string_view plug_in_path);

// The first candidate that exists selects the Vanta picture; none (or an empty path) selects Ubr.
startup_picture choose_startup_picture(std::string_view plug_in_path,
                                       const std::function<bool(const std::string &)> &exists);

// Resource key and file name of each picture, as the start-up window's resource maps hold them.
struct startup_picture_resource {
  const char *control;  // "KovaStartupWndImageUbr" / "KovaStartupWndImageVanta"
  const char *key;      // "startupImageUbr" / "startupImageVanta"
  const char *file;     // the .xpm shipped in data/icons
};
const startup_picture_resource &startup_picture_resource_of(startup_picture picture);
