// Fuzz target: scene commands fed words of any kind, then the scene written back and its images named.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "scene_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kscene::scene_model scene;
  std::string text(reinterpret_cast<const char *>(data), size);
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
  return script.empty();
}
