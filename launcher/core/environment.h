// Process-wide state of the core: arguments, version strings, launch flags, environment access and the
// directories where the core keeps preferences, the journal and user scripts.
#pragma once

#include <string>
#include <vector>

#include "tstring.h"

extern bool gBatchMode;  // no graphical interface
extern bool impersonateBuilder;
extern bool gKovaInBaseUIMode;  // "-baseUI"
extern int g_bClosing;          // set when the process is on its way out
extern const char *gApplicationVersionString;
extern char gCutIdentifier[64];  // writable text, the cut number of this build

struct Tenvironment {
  static void setArgc(int argc);
  static void setArgv(char **argv);
};

struct TbatchGlobals {
  static int fArgc;
  static char **fArgv;
  static const char *kovaVersionString;
  static const char *applicationName;
  static void createVersionNumberStrings();
  static void setApplicationName(const char *name);  // the caller's copy is kept, never freed
};

struct TKovaEnvironment {
  static void initializeKovaEnvironment();
};
void InitAnnexaDll();

// The value of an environment variable, or null when unset.
const char *KovaGetEnv(const char *name);
// Takes "NAME=value" as one text and puts it into the environment; false when it has no "=" or a bad name.
bool KovaPutEnv(const char *assignment);

// The product version compiled in, four numbers (product version a.b.c.d).
void productVersion(unsigned short parts[4]);

// $HOME/.kova/ (the application directory, home of the journal), made when missing; ends with "/".
std::string theAppDirectory();
// $HOME/.kova/prefs/, made when missing; ends with "/".
std::string thePreferenceDirectory();
// $HOME/.kova/scripts/ (not made); ends with "/".
std::string theUserScriptDirectory();
// The script path: KOVA_SCRIPT_PATH entries (colon-separated) when set, the user script directory, then the
// installed scripts (beside the program in a build tree, under share/ after install).
std::vector<std::string> scriptPath();
// The full name of a script on the script path, else in the working directory (a name with "/" stands as
// it is), or empty.
std::string findScript(const std::string &name);
