// Turning an icon name given to the icon picker into the file name and folder its dialog opens on.
#include "icon_name.h"

#include <algorithm>
#include <cctype>

namespace {
std::string join(const std::string &folder, const std::string &file) {
  if (folder.empty()) return file;
  return folder.back() == '/' ? folder + file : folder + "/" + file;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

icon_choice split_icon_name(std::string_view name) {
  size_t cut = name.find_last_of("/\\");
  if (cut == std::string_view::npos) return {std::string(name), ""};
  std::string folder(name.substr(0, cut));
  if (folder.empty()) folder = "/";
  return {std::string(name.substr(cut + 1)), folder};
}

std::string user_icon_name(std::string_view file) {
  size_t dot = file.rfind('.');
  if (dot != std::string_view::npos && equals_ignoring_case(file.substr(dot + 1), "xpm"))
    return "USER" + std::string(file.substr(0, dot)) + ".bmp";
  return "USER" + std::string(file);
}

icon_choice resolve_icon_name(std::string_view name, const char *kova_location,
                              const std::function<bool(const std::string &)> &exists) {
  icon_choice given = split_icon_name(name);
  if (!kova_location) {
    if (given.folder == ".") given.folder.clear();
    return given;
  }
  const std::string location = kova_location;
  const std::string icons = location + "/icons";
  const std::string extras = location + "/extras/icons";
  // "." names no particular folder: with an installation it stands for the extras folder.
  if (given.folder == ".") given.folder = extras;
  const icon_choice tries[] = {
      {given.file, given.folder},
      {given.file, icons},
      {user_icon_name(given.file), extras},
  };
  icon_choice chosen = given;
  for (const auto &t : tries) {
    if (t.folder.empty()) continue;  // the given folder only counts when there is one
    if (exists(join(t.folder, t.file))) {
      chosen = t;
      break;
    }
  }
  return chosen;
}

std::string default_icon_folder(const char *kova_location) {
  return kova_location ? std::string(kova_location) + "/icons" : std::string(".");
}
