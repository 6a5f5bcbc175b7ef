// Tstring formatting and the core's numbered messages.
#include "tstring.h"

#include <cstdio>
#include <map>

// Fills numbered references in a text with arguments and looks up the core's messages by number. A
// TstringIdNumber copies its message out of the table with the references still raw, and they are
// replaced once format() is called on it. Arguments of type double pass through to_text, which
// keeps six significant digits, so 1234567 gives 1.23457e+06.
std::string Tstring::to_text(double v) {
  char buf[64];
  snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Works in one pass and appends arguments unread, so a caret inside an argument is not expanded.
Tstring Tstring::format(const std::vector<std::string> &args) const {
  std::string out;
  const std::string &t = fText;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '^' || i + 1 >= t.size()) {
      out += t[i];
      continue;
    }
    if (t[i + 1] == '^') {
      out += '^';
      ++i;
      continue;
    }
    // In "Version ^1s" the caret is at i = 8; j stops at 10 on the 's' with n = 1, and i = j
    // resumes after it.
    size_t j = i + 1;
    size_t n = 0;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9' && n < 1000) n = n * 10 + size_t(t[j++] - '0');
    if (j > i + 1 && j < t.size() && (t[j] == 's' || t[j] == 'd') && n >= 1 && n <= args.size()) {
      out += args[n - 1];
      i = j;
    } else {
      // Copies the caret alone; whatever follows it is handled as ordinary text in the next turns.
      out += t[i];
    }
  }
  return Tstring(std::move(out));
}

TstringIdNumber::TstringIdNumber(int id) : Tstring(coreMessageText(id)) {}

namespace {
// Every message the launchers name by number.
const std::map<int, const char *> &messages() {
  // Built on the first call; the texts are literals, so returned pointers stay valid until the
  // program ends.
  static const std::map<int, const char *> table = {
      {1794, "Kova Ubrant Edition ^1s"},
      {1795, ", Cut Number ^2s"},
      {1796, "\n"},
      {1808, "OK"},
      {4176, "The renderer (libRenderSlice.so) could not be loaded; rendering is not available."},
      {4178, "Sans"},
      {4198, "Initializing..."},
      {4199, "Loading the interface..."},
      {4200,
       "The first line of the preference file is not a Kova preference header; preferences were not "
       "read."},
      {4201, "The preference file was written by an older version of Kova"},
      {4202, " and cannot be read by this one."},
      {4203, " Preferences were not read from "},
      {4204, "The preference file was written by a newer version of Kova."},
      {4205, "The preference file could not be read completely; some preferences may be missing."},
      {4223, "Kova is already quitting."},
      {4224, "Kova is busy and cannot quit now."},
      {4225, "The scene has unsaved changes; save it or quit with -force."},
      {4226, "Kova could not start."},
      {4230, "Version ^1s"},
      {4231, "tessellationFreeze -start ^1s -end ^2s -by ^3s"},
      {4232, "Kova"},
      {4240, "Preferences not saved: ^1s"},
      {4241, "savePrefs has nothing to save in batch mode."},
      {4242, "Several preference groups could not be saved."},
      {4243, "All preferences saved."},
      {4244, "General preferences saved: "},
      {4245, "Window layout saved: "},
      {4246, "Run-time commands saved: "},
      {4247, "Hotkeys saved: "},
      {4248, "Named commands saved: "},
      {4249, "Display colors saved: "},
      {4250, "RGB display colors saved: "},
      {4251, "Color index settings saved: "},
  };
  return table;
}
}  // namespace

const char *coreMessageText(int id) {
  auto it = messages().find(id);
  if (it != messages().end()) return it->second;
  // One buffer per thread: the next unknown number on that thread overwrites it, so copy the text
  // to keep it.
  static thread_local char unknown[32];
  snprintf(unknown, sizeof unknown, "(message %d)", id);
  return unknown;
}
