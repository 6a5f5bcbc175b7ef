// The save steps of "savePrefs" in an interactive run: general preferences, window places, hotkeys and named
// commands, display colours and plug-in preferences, each reported as it goes.
#include "save_prefs_groups.h"

#include "command_engine.h"
#include "interface_prefs.h"
#include "prefs.h"
#include "save_prefs_report.h"

namespace {
void run(const char *statement) { executeCommand(statement, false, true, nullptr, 1, 0); }

// A save of the interface's tables as a step: the text is what the save filled.
template <typename Save>
std::function<bool(std::string &)> step(Save save) {
  return [save](std::string &text) {
    Tstring filled;
    bool ok = save(filled);
    text = filled.str();
    return ok;
  };
}

std::vector<save_step> interactive_steps() {
  return {
      {kSaveGeneral, 4244, save_shown::always,
       [](std::string &text) {
         run("saveToolSettings;");
         run("saveOutlinerSettings;");
         run("syncPreferencesOptVars \"syncOptToCurrent\";syncGlobalOptVars;");
         Tstring error;
         bool ok = TglobalPrefMgr::savePrefs(error);
         text = error.str();  // the file written, or why not
         return ok;
       }},
      {kSaveUiLayout, 4245, save_shown::always,
       step([](Tstring &t) { return gTheWindowManager->saveWindowPreferences(t); })},
      // Run-time commands (4246) have no manager in this interface: that save never happens.
      {kSaveHotkeys, 4247, save_shown::when_text,
       step([](Tstring &t) { return !ThotkeyManager::current() || ThotkeyManager::current()->saveKeys(t); })},
      {kSaveHotkeys, 4248, save_shown::when_text,
       step([](Tstring &t) { return !TnameCommandManager::current() || TnameCommandManager::current()->saveObjects(t); })},
      {kSaveColors, 4249, save_shown::when_text, step(TdisplayColorAction::saveColors)},
      {kSaveColors, 4250, save_shown::when_text, step(TdisplayRGBColorAction::saveColors)},
      {kSaveColors, 4251, save_shown::when_text, step(TcolorIndexAction::saveColors)},
      {kSavePlugins, 0, save_shown::never,
       [](std::string &) {
         run("pluginInfo -savePluginPrefs;");
         return true;  // the command reports its own failure
       }},
  };
}

int save_groups(unsigned groups, TcommandContext &) {
  static const std::vector<save_step> steps = interactive_steps();
  auto messages = run_save_steps(
      steps, groups, [](int n) { return TstringIdNumber(n).str(); },
      [](const std::string &text, const std::string &arg) { return Tstring(text).format(arg).str(); });
  for (const auto &m : messages) {
    if (m.warning)
      displayWarning(Tstring(m.text));
    else
      displayInfo(Tstring(m.text));
  }
  return 0;
}
}  // namespace

void installSavePrefsGroups() { gSavePrefsGroups = save_groups; }
