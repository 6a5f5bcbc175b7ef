// The colour configuration in force, its names, the input spaces chosen and the display transform's values.
#include "colour/config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Sets OCIO, or removes it for null, and puts the former state back at the end of the scope. The
// environment belongs to the whole process, so without this a test would depend on the machine's
// setting and leak its own into later tests.
struct env_guard {
  explicit env_guard(const char *value) {
    // The value is copied because setenv may invalidate the pointer getenv gave. had tells a
    // variable that was set but empty from one that was not set.
    if (const char *old = std::getenv("OCIO")) saved = old, had = true;
    if (value)
      setenv("OCIO", value, 1);
    else
      unsetenv("OCIO");
  }
  ~env_guard() {
    if (had)
      setenv("OCIO", saved.c_str(), 1);
    else
      unsetenv("OCIO");
  }
  std::string saved;
  bool had = false;
};

std::string temp_file(const std::string &name, const std::string &text) {
  std::string path = testing::TempDir() + name;
  // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
  // file closed before a test loads it.
  std::ofstream(path) << text;
  return path;
}

TEST(ColourConfig, ShippedConfigurationHasTheNamedSpacesDisplayAndRoles) {
  env_guard env(nullptr);
  std::vector<std::string> told;
  auto config = colour::load_config("", [&](const std::string &w) { told.push_back(w); });
  EXPECT_TRUE(told.empty());
  for (const char *space :
       {"Linear Rec.709 (sRGB)", "ACEScg", "ACES2065-1", "sRGB", "Rec.1886 Rec.709", "Raw"}) {
    EXPECT_EQ(colour::check_name(*config, colour::name_kind::colour_space, space), "") << space;
  }
  for (const char *role : {"scene_linear", "default", "color_picking", "data"}) {
    EXPECT_TRUE(config->hasRole(role)) << role;
  }
  EXPECT_STREQ(config->getDefaultDisplay(), "sRGB");
  // The comparison covers the order as well as the names, and a further view would fail it.
  EXPECT_EQ(colour::names(*config, colour::name_kind::view, "sRGB"),
            (std::vector<std::string>{"Standard", "Raw"}));
}

// Which file wins, and what is told when one does not load.
TEST(ColourConfig, OptionWinsOverEnvironmentAndBrokenFilesFallBackToTheShippedOne) {
  const std::string shipped = colour::shipped_config_path();
  ASSERT_FALSE(shipped.empty());
  std::ifstream in(shipped);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 16 is the length of the text searched for. The copy differs from the shipped file only in its
  // name, which is how the rows below tell which file was loaded. If the text were absent, replace
  // would throw and the test fail.
  text.replace(text.find("name: imagesuite"), 16, "name: studio_cfg");
  const std::string other = temp_file("other.ocio", text);
  const std::string broken = temp_file("broken.ocio", "this is: [not a configuration\n");
  struct row {
    const char *env;
    std::string option;
    const char *name;
    // One warning for each file that was tried and failed. A broken environment file goes
    // unmentioned when the option loads (third row); a broken option falls back to the environment
    // with one warning (fourth); when both fail there are two, and the shipped file is used
    // (last).
    size_t warnings;
  } rows[] = {
      {nullptr, "", "imagesuite", 0},           {other.c_str(), "", "studio_cfg", 0},
      {broken.c_str(), other, "studio_cfg", 0}, {other.c_str(), broken, "studio_cfg", 1},
      {broken.c_str(), "", "imagesuite", 1},    {broken.c_str(), "/no/such/file.ocio", "imagesuite", 2},
  };
  for (const auto &r : rows) {
    // Made anew for each row, so the variable is restored before the next row sets its own.
    env_guard env(r.env);
    std::vector<std::string> told;
    auto config = colour::load_config(r.option, [&](const std::string &w) { told.push_back(w); });
    EXPECT_STREQ(config->getName(), r.name) << r.option;
    ASSERT_EQ(told.size(), r.warnings) << r.option;
    for (const auto &w : told) EXPECT_NE(w.find("does not load"), std::string::npos) << w;
  }
}

TEST(ColourConfig, UnknownNamesAreToldWithTheChoices) {
  env_guard env(nullptr);
  auto config = colour::load_config("", {});
  EXPECT_EQ(colour::check_name(*config, colour::name_kind::colour_space, "lin_rec709"), "");  // alias
  EXPECT_EQ(colour::check_name(*config, colour::name_kind::colour_space, "bogus"),
            "unknown colour space \"bogus\" (the configuration has: Linear Rec.709 (sRGB), ACEScg, "
            "ACES2065-1, sRGB, "
            "Rec.1886 Rec.709, Raw)");
  EXPECT_EQ(colour::check_name(*config, colour::name_kind::view, "Filmic", "sRGB"),
            "unknown view \"Filmic\" of the display \"sRGB\" (the configuration has: Standard, Raw)");
  // Only the refusal is checked here, not its wording.
  EXPECT_NE(colour::check_name(*config, colour::name_kind::display, "P3"), "");
}

TEST(ColourConfig, InputSpaceByOptionAttributeAndKind) {
  env_guard env(nullptr);
  auto config = colour::load_config("", {});
  using colour::input_kind;
  // The order of choice, one step a line: the option, then the file's attribute, then the default
  // for the kind of input. An attribute the configuration does not know is passed over, not
  // reported as an error.
  EXPECT_EQ(colour::input_space(*config, "ACEScg", "", "a.exr", input_kind::float_colour), "ACEScg");
  EXPECT_EQ(colour::input_space(*config, "", "aces", "a.exr", input_kind::float_colour), "ACES2065-1");
  EXPECT_EQ(colour::input_space(*config, "", "unheard of", "a.exr", input_kind::float_colour),
            "Linear Rec.709 (sRGB)");
  EXPECT_EQ(colour::input_space(*config, "", "", "a.png", input_kind::integer_colour), "sRGB");
  EXPECT_EQ(colour::input_space(*config, "", "", "a.iff", input_kind::data), "Raw");
}

TEST(ColourConfig, FileSpaceByNameOrChromaticities) {
  env_guard env(nullptr);
  auto config = colour::load_config("", {});
  // Pairs of x and y for red, green, blue and white, in that order.
  const std::vector<float> rec709 = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f};
  const std::vector<float> ap0 = {0.7347f, 0.2653f, 0.0f, 1.0f, 0.0001f, -0.077f, 0.32168f, 0.33767f};
  const std::vector<float> rec2020 = {0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.3290f};
  // The first row pairs a name with primaries of another space on purpose: only if the name wins
  // does it give ACEScg. An empty result means that no space was found.
  struct row {
    std::string named;
    std::vector<float> chroma;
    std::string space;
  } rows[] = {
      {"aces_cg", ap0, "ACEScg"},    // the name first
      {"Log C", ap0, "ACES2065-1"},  // unknown name: the primaries
      {"", rec709, "Linear Rec.709 (sRGB)"},
      {"", rec2020, ""},         // primaries the configuration has no space for
      {"", {0.64f, 0.33f}, ""},  // not eight values
      {"", {}, ""},
  };
  for (const auto &r : rows) EXPECT_EQ(colour::file_space(*config, r.named, r.chroma), r.space) << r.named;
}

// Known values of the sRGB curve, with exposure and gamma before it.
TEST(ColourConfig, DisplayProcessorGivesTheSrgbCurveAfterExposureAndGamma) {
  env_guard env(nullptr);
  auto config = colour::load_config("", {});
  // Three rows reach the same output because each brings the curve an input of 0.18: directly, as
  // 0.09 doubled by one stop, and through gamma 2. The row with 0.0031308 sits at the end of the
  // curve's straight part, where 12.92 * 0.0031308 = 0.04045.
  struct row {
    double stops, gamma;
    float in, out;
  } rows[] = {
      {0, 1, 0.18f, 0.461356f},
      {1, 1, 0.09f, 0.461356f},
      {0, 1, 0.0031308f, 0.04045f},
      {0, 2, 0.0324f, 0.461356f},  // 0.0324^(1/2) = 0.18
  };
  for (const auto &r : rows) {
    auto cpu =
        colour::display_processor(config, "Linear Rec.709 (sRGB)", "sRGB", "Standard", r.stops, r.gamma)
            ->getDefaultCPUProcessor();
    float px[3] = {r.in, r.in, r.in};
    cpu->applyRGB(px);
    EXPECT_NEAR(px[0], r.out, 1e-4) << r.stops << " " << r.gamma;
  }
  // Going from one set of primaries to another is a matrix and counts as linear; the sRGB encoding
  // is a curve and does not.
  EXPECT_TRUE(colour::is_linear(config->getProcessor("ACEScg", "Linear Rec.709 (sRGB)")));
  EXPECT_FALSE(colour::is_linear(config->getProcessor("Linear Rec.709 (sRGB)", "sRGB")));
}

}  // namespace
