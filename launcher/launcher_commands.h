// The launchers' own commands, "savePrefs" and "xpmPicker", and the places where kova plugs in its windows.
#pragma once

#include <functional>
#include <string>

#include "command_engine.h"

// The preference groups of "savePrefs" (-g -ui -hk -c -pl), as bits.
enum TsavePrefsGroup : unsigned {
  kSaveGeneral = 1,
  kSaveUiLayout = 2,
  kSaveHotkeys = 4,
  kSaveColors = 8,
  kSavePlugins = 16,
  kSaveAllGroups = 31,
};

// Saves the chosen groups outside batch mode and shows the outcome; returns the command status. kova sets
// it; without it only the general group is saved (the preference file), with its message.
extern std::function<int(unsigned groups, TcommandContext &ctx)> gSavePrefsGroups;

// The icon picker's dialog: opens on the name given with -fn (as typed; resolving it is the dialog's job)
// with the window named by -p as parent; true and the chosen path (slashes) when the user confirmed. kova
// sets it; without it (kovabatch) the command warns and its result is empty, as for a cancelled dialog.
extern std::function<bool(const std::string &fileName, const std::string &parent, std::string &chosen)>
    gXpmPickerDialog;

// Makes the two command objects (once); TkovaApp does it when it is made.
void registerLauncherCommands();

class TsavePrefsAction : public TmetaCommand {
 public:
  TsavePrefsAction() : TmetaCommand("savePrefs", -1) {}
  const Tsyntax &syntax() override;
  int doIt(TcommandContext &ctx) override;
  unsigned access() const override { return kCmdFiles; }
};

class TxpmPickerCmd : public TmetaCommand {
 public:
  TxpmPickerCmd() : TmetaCommand("xpmPicker", -1) {}
  const Tsyntax &syntax() override;
  int doIt(TcommandContext &ctx) override;
  unsigned access() const override { return kCmdFiles; }
};
