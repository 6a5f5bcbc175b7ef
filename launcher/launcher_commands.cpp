// "savePrefs" and "xpmPicker", the launchers' own commands, registered by their global command objects.
#include "launcher_commands.h"

#include "environment.h"
#include "prefs.h"

// Two commands do their window work through the two hooks below, which stay empty until other code
// sets them. "savePrefs" turns its flags into a group mask and hands it to the first hook, or
// saves just the general group itself when there is none. "xpmPicker" passes its name and parent
// to the second hook and returns the chosen path as its result. Both must test their hook first,
// since calling an empty std::function throws.
std::function<int(unsigned, TcommandContext &)> gSavePrefsGroups;
std::function<bool(const std::string &, const std::string &, std::string &)> gXpmPickerDialog;

// Function-local statics are constructed on the first call only, so a repeated call registers
// nothing twice.
void registerLauncherCommands() {
  // One command object each for the whole run; constructing them registers them.
  static TsavePrefsAction save_prefs_action;
  static TxpmPickerCmd xpm_picker_cmd;
}

namespace {

// The general group on its own: settings synchronised into option variables, then the preference file.
int save_general(TcommandContext &ctx) {
  for (const char *cmd : {"saveToolSettings;", "saveOutlinerSettings;",
                          "syncPreferencesOptVars \"syncOptToCurrent\";syncGlobalOptVars;"})
    executeCommand(Tstring(cmd), false, true, nullptr, 1, 0);
  Tstring text;
  if (TglobalPrefMgr::savePrefs(text)) {
    displayInfo(TstringIdNumber(4244) + text);
    return 0;
  }
  // A failed save is shown as a warning, but the command itself still ends with 0.
  displayWarning(TstringIdNumber(4240).format(text));
  return 0;
}
}  // namespace

const Tsyntax &TsavePrefsAction::syntax() {
  // Filled once on the first call and shared by later ones, so the returned reference stays valid.
  static const Tsyntax s = [] {
    Tsyntax x;
    x.addFlag("g", "general");
    x.addFlag("ui", "uiLayout");
    x.addFlag("hk", "hotkeys");
    x.addFlag("c", "colors");
    x.addFlag("pl", "plugins");
    return x;
  }();
  return s;
}

// Batch mode is turned away before the arguments are parsed, with a warning and status 0, so a
// script goes on.
int TsavePrefsAction::doIt(TcommandContext &ctx) {
  if (gBatchMode) {
    displayWarning(4241, true);
    return 0;
  }
  auto args = TargParser::create(syntax(), ctx, true);
  if (!args) return 1;
  static const std::pair<const char *, TsavePrefsGroup> groups[] = {{"g", kSaveGeneral},
                                                                    {"ui", kSaveUiLayout},
                                                                    {"hk", kSaveHotkeys},
                                                                    {"c", kSaveColors},
                                                                    {"pl", kSavePlugins}};
  unsigned chosen = 0;
  // Flags add up: "-g -hk" gives kSaveGeneral | kSaveHotkeys.
  for (auto &[flag, group] : groups)
    if (args->isFlagSet(flag)) chosen |= group;
  // No flag at all means every group.
  if (chosen == 0) chosen = kSaveAllGroups;
  if (gSavePrefsGroups) return gSavePrefsGroups(chosen, ctx);
  // Without the hook, a call such as "-c" alone saves nothing and still answers 0.
  return (chosen & kSaveGeneral) ? save_general(ctx) : 0;
}

const Tsyntax &TxpmPickerCmd::syntax() {
  static const Tsyntax s = [] {
    Tsyntax x;
    x.addFlag("fn", "fileName", Tsyntax::kStringArg);
    x.addFlag("p", "parent", Tsyntax::kStringArg);
    return x;
  }();
  return s;
}

int TxpmPickerCmd::doIt(TcommandContext &ctx) {
  auto args = TargParser::create(syntax(), ctx, true);
  if (!args) return 0;
  Tstring name, parent;
  args->flagArgument("fn", name);
  args->flagArgument("p", parent);
  std::string chosen;
  if (!gXpmPickerDialog) {
    ctx.warn("xpmPicker needs the graphical interface; no icon was picked.");
    ctx.result.set(Tstring(""));
    return 0;
  }
  bool confirmed = gXpmPickerDialog(name.str(), parent.str(), chosen);
  // A cancelled dialog gives an empty string, which is how a calling script can tell that nothing
  // was picked.
  ctx.result.set(Tstring(confirmed ? chosen : ""));
  return 0;
}
