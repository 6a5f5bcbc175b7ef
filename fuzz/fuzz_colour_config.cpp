// Fuzzes loading a colour configuration and using what it names: spaces, displays, views, processors on
// pixels.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "colour/config.h"
#include "colour/rows.h"

namespace OCIO = colour::OCIO;

namespace {

// The configuration file, rewritten for every input (the loader reads files by name, as -ocio and $OCIO
// give).
const std::string &config_file() {
  static const std::string path = [] {
    char name[] = "/tmp/fuzz_colour_config.XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    unsetenv("OCIO");
    return std::string(name);
  }();
  return path;
}

void use(const OCIO::ConstConfigRcPtr &config) {
  using colour::name_kind;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  float px[16] = {0.18f,  0.5f, 4.0f,  0.5f, nan,  inf,  -inf, 1.0f,
                  -0.25f, 0.0f, 1e30f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  const auto spaces = colour::names(*config, name_kind::colour_space);
  const auto displays = colour::names(*config, name_kind::display);
  colour::check_name(*config, name_kind::colour_space, spaces.empty() ? "x" : spaces.back());
  colour::file_space(*config, spaces.empty() ? "" : spaces.back(),
                     {0.7347f, 0.2653f, 0.0f, 1.0f, 0.0001f, -0.077f, 0.32168f, 0.33767f});
  const std::string from = colour::input_space(*config, "", spaces.empty() ? "" : spaces.front(), "a.exr",
                                               colour::input_kind::float_colour);
  for (const auto &display : displays) {
    for (const auto &view : colour::names(*config, name_kind::view, display)) {
      colour::check_name(*config, name_kind::view, view, display);
      float row[16];
      std::copy(std::begin(px), std::end(px), row);
      colour::row_transform(colour::display_processor(config, from, display, view, 1.5, 2.2))
          .apply(row, 4, colour::alpha_form::associated, colour::alpha_form::straight);
      colour::quantise(row, 16, 1);
      break;  // one view per display keeps each input quick
    }
  }
  for (size_t i = 0; i < spaces.size() && i < 4; ++i) {
    float row[16];
    std::copy(std::begin(px), std::end(px), row);
    colour::row_transform(config->getProcessor(from.c_str(), spaces[i].c_str()))
        .apply(row, 4, colour::alpha_form::associated, colour::alpha_form::associated);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &path = config_file();
  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  try {
    // A file that does not load is told and the suite's own is used: both paths are what a user meets.
    size_t told = 0;
    auto config = colour::load_config(path, [&](const std::string &) { ++told; });
    use(config);
  } catch (const std::exception &) {
    // A configuration that loads but names a transform it cannot build: OpenColorIO's refusal, not a crash.
  }
  OCIO::ClearAllCaches();
  return 0;
}
