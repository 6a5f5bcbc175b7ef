// Fuzz target: command-language text parsed and run by the engine, with file and process commands refused.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "command_engine.h"
#include "launcher_commands.h"
#include "prefs.h"
#include "scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = [] {
    setenv("HOME", "/tmp", 1);
    registerBuiltinCommands();
    registerLauncherCommands();
    return true;
  }();
  (void)ready;
  TglobalPrefMgr::cleanUp();
  Tscene::makeNew();
  TcommandEngine engine;
  engine.setAllowed(kCmdPure);
  setTheCommandEngine(&engine);
  engine.execute(std::string(reinterpret_cast<const char *>(data), size), "fuzz.ksl", true);
  setTheCommandEngine(nullptr);
  return 0;
}
