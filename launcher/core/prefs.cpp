// The preference manager, its items, and option variables written as optionVar statements.
#include "prefs.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_engine.h"
#include "file_write.h"

// Keeps the preferences in one process-wide state and saves them as a script of optionVar
// statements. Setters and the option variables change only memory; savePrefs() puts the header and
// the statements into one text and hands it to writeWholeFile(). The refused mark must be set
// before saving, since it decides which file is written. Nothing here locks the state, so callers
// on several threads must take turns.
std::vector<std::unique_ptr<TglobalPrefMgr::Tbasket>> TglobalPrefMgr::fBasketList;

namespace {
struct PrefState {
  std::string directory;
  std::string header;
  float version = 5.0f;
  std::unique_ptr<TprefOptionVars> optionVars = std::make_unique<TprefOptionVars>();
  bool keepRefused = false;  // the file there was refused: it is the user's to mend, never written over
  bool toldKept = false;     // the warning about it is given once per run
};
// Built on first use, so it is ready even for a caller that runs during static initialisation.
PrefState &state() {
  static PrefState s;
  return s;
}
std::string quoted(const std::string &s) {
  return TkslValue::text(s).source();
}
}  // namespace

const TkslValue *TprefOptionVars::getVar(const std::string &name) const {
  // The pointer leads into the map: adding other names leaves it valid, removing this one or
  // clearing the map does not.
  auto it = fVars.find(name);
  return it == fVars.end() ? nullptr : &it->second;
}
void TprefOptionVars::addVar(const std::string &name, TkslValue value) {
  fVars[name] = std::move(value);
}
void TprefOptionVars::appendToArray(const std::string &name, const std::string &text) {
  TkslValue &v = fVars[name];
  // A new name or a value of another kind starts as an empty array: appending "a" to the integer 3
  // gives just "a".
  if (v.kind != TkslValue::kStringArray) v = TkslValue::texts({});
  v.a.push_back(text);
}
bool TprefOptionVars::removeVar(const std::string &name) {
  return fVars.erase(name) != 0;
}

void TprefOptionVars::write(std::string &script) const {
  // The map is sorted by name, so equal variables give the same text whatever order they were
  // added in.
  for (auto &[name, v] : fVars) {
    switch (v.kind) {
      case TkslValue::kInt:
        script += "optionVar -iv " + quoted(name) + " " + v.source() + ";\n";
        break;
      case TkslValue::kFloat:
        script += "optionVar -fv " + quoted(name) + " " + v.source() + ";\n";
        break;
      case TkslValue::kStringArray:
        // Written even when the array has no elements, so an empty one still leaves a statement.
        script += "optionVar -ca " + quoted(name) + ";\n";
        for (auto &s : v.a) script += "optionVar -sva " + quoted(name) + " " + quoted(s) + ";\n";
        break;
      default:
        script += "optionVar -sv " + quoted(name) + " " + quoted(v.s) + ";\n";
    }
  }
}

void TglobalPrefMgr::setDirectory(const std::string &dir) {
  state().directory = dir;
}
const std::string &TglobalPrefMgr::directory() {
  return state().directory;
}
void TglobalPrefMgr::setHeader(const std::string &header) {
  state().header = header;
}
void TglobalPrefMgr::setCurrentPrefVersion(float version) {
  state().version = version;
}
float TglobalPrefMgr::currentPrefVersion() {
  return state().version;
}

TprefItem *TglobalPrefMgr::getPrefItem(int id) {
  return id == kOptionVarsItem ? state().optionVars.get() : nullptr;
}
TprefOptionVars *TglobalPrefMgr::optionVars() {
  return dynamic_cast<TprefOptionVars *>(getPrefItem(kOptionVarsItem));
}

void TglobalPrefMgr::keepRefusedFile(bool keep) {
  state().keepRefused = keep;
}
bool TglobalPrefMgr::refusedFileKept() {
  return state().keepRefused;
}

void TglobalPrefMgr::cleanUp() {
  // The item is replaced, not just released: optionVars() stays non-null, but pointers taken
  // earlier dangle. Directory, header and version are kept.
  state().optionVars = std::make_unique<TprefOptionVars>();
  state().keepRefused = state().toldKept = false;
  fBasketList.clear();
}

bool TglobalPrefMgr::savePrefs(Tstring &error) {
  std::string dir = state().directory;
  if (dir.empty()) {
    error = Tstring("no preference directory is set");
    return false;
  }
  if (dir.back() != '/') dir += '/';
  std::string text = state().header;
  if (TprefItem *item = getPrefItem(kOptionVarsItem)) item->write(text);
  std::string path = dir + "userPrefs.ksl";
  if (state().keepRefused) {
    std::string kept = path;
    path += ".new";
    if (!state().toldKept) {
      state().toldKept = true;
      displayWarning(Tstring(kept +
                             " was not read at start-up and is kept as it is; the preferences are saved in " +
                             path + "."));
    }
  }
  std::string why;
  if (!writeWholeFile(path, text, why)) {
    error = Tstring("cannot write " + path + ": " + why);
    return false;
  }
  // On success error carries the path written, which may be the ".new" one, so callers must judge
  // by the result and not by whether error is empty.
  error = Tstring(path);
  return true;
}
