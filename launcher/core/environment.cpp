// Process-wide state of the core: arguments, versions, launch flags, environment, and the core's directories.
#include "environment.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flib/path.h"

#ifndef KOVA_PRODUCT_VERSION
// Holds the process-wide settings of the core and works out where its files live. The directory
// functions all build on home_dir, and findScript walks the list that scriptPath assembles afresh
// on each call, so a changed KOVA_SCRIPT_PATH takes effect at the next lookup. Version texts come
// from macros that the build may define; the values here are fallbacks.
#define KOVA_PRODUCT_VERSION "0.0.0.0"
#endif
#ifndef KOVA_APP_VERSION
#define KOVA_APP_VERSION "5.0"
#endif

bool gBatchMode = false;
bool impersonateBuilder = false;
bool gKovaInBaseUIMode = false;
int g_bClosing = 0;
const char *gApplicationVersionString = KOVA_APP_VERSION;
char gCutIdentifier[64] = "unknown";

int TbatchGlobals::fArgc = 0;
char **TbatchGlobals::fArgv = nullptr;
const char *TbatchGlobals::kovaVersionString = KOVA_APP_VERSION;
const char *TbatchGlobals::applicationName = "kova";

void Tenvironment::setArgc(int argc) {
  TbatchGlobals::fArgc = argc;
}
void Tenvironment::setArgv(char **argv) {
  TbatchGlobals::fArgv = argv;
}

void TbatchGlobals::createVersionNumberStrings() {
  gApplicationVersionString = KOVA_APP_VERSION;
  kovaVersionString = KOVA_APP_VERSION;
}
void TbatchGlobals::setApplicationName(const char *name) {
  applicationName = name;
}

void TKovaEnvironment::initializeKovaEnvironment() {}
void InitAnnexaDll() {}

const char *KovaGetEnv(const char *name) {
  return getenv(name);
}

bool KovaPutEnv(const char *assignment) {
  // Splits at the first "=", so "A=b=c" sets A to "b=c", "A=" sets an empty value and "=x" is
  // refused.
  const char *eq = strchr(assignment, '=');
  if (!eq || eq == assignment) return false;
  std::string name(assignment, eq);
  if (name.find_first_of(" \t\n") != std::string::npos) return false;
  return setenv(name.c_str(), eq + 1, 1) == 0;
}

void productVersion(unsigned short parts[4]) {
  unsigned v[4] = {0, 0, 0, 0};
  // Parts the text lacks keep their zero: "5.1" gives 5, 1, 0, 0.
  sscanf(KOVA_PRODUCT_VERSION, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]);
  for (int i = 0; i < 4; ++i) parts[i] = static_cast<unsigned short>(v[i]);
}

namespace {
std::string home_dir() {
  const char *home = getenv("HOME");
  // An empty HOME counts as unset; the password entry is tried next, then the working directory.
  if (home && *home) return home;
  if (passwd *pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return ".";
}

// mkdir -p; quietly leaves what cannot be made (the callers report failed opens).
void make_dirs(const std::string &dir) {
  // Starts at 1 to pass over a leading "/": "/home/u/.kova" tries "/home", "/home/u", then the
  // whole. EEXIST is the normal case for the upper levels.
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      std::string part = dir.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return;
    }
  }
}

bool is_file(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

std::string theAppDirectory() {
  std::string d = home_dir() + "/.kova/";
  make_dirs(d.substr(0, d.size() - 1));
  return d;
}

std::string thePreferenceDirectory() {
  std::string d = home_dir() + "/.kova/prefs/";
  make_dirs(d.substr(0, d.size() - 1));
  return d;
}

std::string theUserScriptDirectory() {
  return home_dir() + "/.kova/scripts/";
}

std::vector<std::string> scriptPath() {
  std::vector<std::string> dirs;
  if (const char *p = getenv("KOVA_SCRIPT_PATH")) {
    std::string s = p;
    size_t start = 0;
    while (start <= s.size()) {
      size_t stop = s.find(':', start);
      if (stop == std::string::npos) stop = s.size();
      // Empty entries are dropped: "a::b" yields a and b. findScript relies on this, since it
      // calls back() on each directory.
      if (stop > start) dirs.push_back(s.substr(start, stop - start));
      start = stop + 1;
    }
  }
  dirs.push_back(theUserScriptDirectory());
  // The shipped scripts: under share/ beside an installed program, else the build tree's data.
  dirs.push_back(fl_self_dir() + "../share/imagesuite/scripts");
#ifdef FL_SOURCE_DATA_DIR
  dirs.push_back(std::string(FL_SOURCE_DATA_DIR) + "/scripts");
#endif
#ifdef FL_DATA_DIR
  dirs.push_back(std::string(FL_DATA_DIR) + "/scripts");
#endif
  return dirs;
}

std::string findScript(const std::string &name) {
  if (name.empty()) return "";
  // A name with "/" never touches the script path, so it is found only as given.
  if (name.find('/') != std::string::npos) return is_file(name) ? name : "";
  for (auto &dir : scriptPath()) {
    std::string full = dir + (dir.back() == '/' ? "" : "/") + name;
    // The first match wins, so a script in an earlier directory hides one of the same name among
    // the shipped scripts.
    if (is_file(full)) return full;
  }
  // Last, the working directory: "kovabatch -script s.ksl" finds s.ksl where the user is.
  return is_file(name) ? name : "";
}
