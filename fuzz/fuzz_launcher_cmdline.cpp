// Fuzz target: the launch command line (words split at NUL bytes) through the main scan and the render flags.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "environment.h"
#include "fuzz_argv.h"
#include "kova_app.h"
#include "services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = [] {
    // Files the scan may write (a recovered journal) land in a private directory; rendering counts as there.
    char dir[] = "/tmp/fuzzkovaXXXXXX";
    if (mkdtemp(dir)) setenv("HOME", dir, 1);
    Tcondition::find("RenderingExists", true);
    return true;
  }();
  (void)ready;
  fuzz_argv args("kovabatch", data, size);
  Tenvironment::setArgc(args.argc());
  Tenvironment::setArgv(args.argv.data());
  gBatchMode = true;
  TkovaApp app;
  app.startUp();
  return 0;
}
