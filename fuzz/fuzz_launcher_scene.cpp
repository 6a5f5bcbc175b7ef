// Fuzz target: scene commands fed words of any kind, then the scene written back and its images named; and
// the same bytes opened as a scene file, where a failed load must leave the scene open before untouched.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "command_engine.h"
#include "scene.h"
#include "scene_commands.h"
#include "scene_module.h"
#include "scene_open.h"

namespace {
void check(bool ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "failed-load rule broken: %s\n", what);
    abort();
  }
}

void run_words(const std::string &text) {
  kscene::scene_model scene;
  std::istringstream statements(text);
  std::string statement;
  int count = 0;
  while (std::getline(statements, statement, ';') && ++count < 200) {
    std::istringstream in(statement);
    std::string command, word;
    if (!(in >> command)) continue;
    std::vector<std::string> words;
    while (in >> word) words.push_back(word);
    kscene::run_command(scene, command, words);
  }
  std::string script = scene.to_script();
  for (const kscene::node &n : scene.nodes())
    for (size_t i = 0; i < n.values.size(); ++i) (void)n.value(int(i), 1.5);
  (void)scene.archive_list();
}

// The bytes as a scene file, opened over a scene that holds one sphere (changed or not, by the first byte).
void open_as_file(const std::string &text) {
  static const std::string path = "/tmp/fuzz_launcher_scene." + std::to_string(getpid()) + ".ksl";
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);

  TcommandEngine engine;
  engine.setAllowed(kCmdPure);  // no file or process commands from fuzzed text
  setTheCommandEngine(&engine);
  Tscene::makeNew();
  Tscene *before = Tscene::current();
  kscene::run_command(*kscene::model_of(before), "sphere", {"-name", "kept"});
  bool was_changed = !text.empty() && (text[0] & 1);
  before->setChanged(was_changed);
  std::string script = before->writeScript();

  std::string error;
  if (openSceneFile(engine, path, error)) {
    check(Tscene::current() != before, "a scene that opened is not current");
    check(!Tscene::current()->isChanged(), "a scene that opened is marked changed");
    check(Tscene::current()->fileName() == path, "a scene that opened has another name");
  } else {
    check(Tscene::current() == before, "a failed scene replaced the one open before");
    check(before->isChanged() == was_changed, "a failed scene changed the mark of the one before");
    check(before->writeScript() == script, "a failed scene changed the one open before");
    check(error.find(" line ") != std::string::npos, "a failed scene does not say which line failed");
  }
  setTheCommandEngine(nullptr);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    setenv("HOME", "/tmp", 1);
    registerBuiltinCommands();
    return true;
  }();
  (void)ready;
  std::string text(reinterpret_cast<const char *>(data), size);
  run_words(text);
  open_as_file(text);
  return 0;
}
