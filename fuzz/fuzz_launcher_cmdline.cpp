// Fuzz target: the launch command line (words split at NUL bytes) through the main scan and the render flags.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "environment.h"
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
  std::vector<std::string> words{"kovabatch"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += char(data[i]);
    }
  }
  words.push_back(word);
  std::vector<char *> argv;
  for (auto &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Tenvironment::setArgc(int(words.size()));
  Tenvironment::setArgv(argv.data());
  gBatchMode = true;
  TkovaApp app;
  app.startUp();
  return 0;
}
