// Which picture the start-up window shows: the Vanta picture when the Vanta editor plug-in is installed.
#include "startup_picture.h"

namespace {
constexpr const char *vanta_plug_in = "vtEditor.kll";

// The order matters: startup_picture_resource_of picks index 1 for vanta and index 0 for anything
// else.
const startup_picture_resource resources[] = {
    {"KovaStartupWndImageUbr", "startupImageUbr", "KovaUbrStartupImage.xpm"},
    {"KovaStartupWndImageVanta", "startupImageVanta", "KovaUbrVantaStartupImage.xpm"},
};
}  // namespace

// Each pass cuts one entry and the pass that finds no further ";" ends the loop, so "a;b/" gives
// "a/vtEditor.kll" and "b/vtEditor.kll", while "a;" also yields a last, empty entry.
std::vector<std::string> vanta_plug_in_candidates(std::string_view plug_in_path) {
  std::vector<std::string> out;
  if (plug_in_path.empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t stop = plug_in_path.find(';', start);
    std::string entry(plug_in_path.substr(start, stop == std::string_view::npos ? stop : stop - start));
    if (!entry.empty() && entry.back() != '/') entry += '/';
    out.push_back(entry + vanta_plug_in);
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return out;
}

// Asks in path order and stops at the first hit, so later entries are not probed. The test is
// passed in, which keeps file access out of this code.
startup_picture choose_startup_picture(std::string_view plug_in_path,
                                       const std::function<bool(const std::string &)> &exists) {
  for (const auto &candidate : vanta_plug_in_candidates(plug_in_path))
    if (exists(candidate)) return startup_picture::vanta;
  return startup_picture::ubr;
}

const startup_picture_resource &startup_picture_resource_of(startup_picture picture) {
  return resources[picture == startup_picture::vanta ? 1 : 0];
}
