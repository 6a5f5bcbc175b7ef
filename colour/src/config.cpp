// Loading the colour configuration in force and answering what its names stand for.
#include "colour/config.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "flib/path.h"

namespace colour {

namespace {

// Follows symbolic links, since stat does: a link to a regular file counts, while a missing path,
// a dangling link or a directory gives false.
bool is_file(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Loads one file; empty with the reason in `why` when OpenColorIO refuses it.
OCIO::ConstConfigRcPtr try_load(const std::string &file, std::string &why) {
  try {
    auto config = OCIO::Config::CreateFromFile(file.c_str());
    // A configuration can parse and still refer to things it does not define. Validating inside
    // the try turns that into the same refusal as an unreadable file, so callers have one failure
    // to handle.
    config->validate();
    return config;
  } catch (const std::exception &e) {
    why = e.what();
    return {};
  }
}

std::string joined(const std::vector<std::string> &words) {
  std::string out;
  for (const auto &w : words) out += (out.empty() ? "" : ", ") + w;
  return out;
}

// Indexed by int(kind) in check_name, so the words must stay in the order of the name_kind values.
constexpr const char *kind_words[] = {"colour space", "display", "view"};

}  // namespace

// Tries the place relative to the running program first, then the directories fixed at build time;
// the first regular file wins. An empty result means none was found, which load_config turns into
// an exception.
std::string shipped_config_path() {
  const std::string tail = "ocio/config.ocio";
  std::vector<std::string> places = {fl_self_dir() + "../share/imagesuite/" + tail};
#ifdef FL_SOURCE_DATA_DIR
  places.push_back(std::string(FL_SOURCE_DATA_DIR) + "/" + tail);
#endif
#ifdef FL_DATA_DIR
  places.push_back(std::string(FL_DATA_DIR) + "/" + tail);
#endif
  for (const auto &p : places)
    if (is_file(p)) return p;
  return "";
}

// Goes down a list of candidates: the file asked for, the one the OCIO variable names, then the
// shipped one. A candidate that fails is reported through `warn`, if there is one, and passed
// over; failure of the shipped one throws std::runtime_error, so a returned pointer is never null.
OCIO::ConstConfigRcPtr load_config(const std::string &file, const warning_sink &warn) {
  std::vector<std::string> tries;
  if (!file.empty()) tries.push_back(file);
  // A variable that is set but empty counts as not set.
  if (const char *env = std::getenv("OCIO"); env && *env) tries.emplace_back(env);
  const std::string shipped = shipped_config_path();
  for (const auto &t : tries) {
    std::string why;
    if (auto config = try_load(t, why)) return config;
    if (warn)
      warn("the colour configuration \"" + t + "\" does not load (" + why + "); the suite's own is used");
  }
  // Checked only after the other candidates, so a missing shipped file does no harm while a chosen
  // configuration loads.
  if (shipped.empty())
    throw std::runtime_error("the suite's own colour configuration (ocio/config.ocio) is missing");
  std::string why;
  if (auto config = try_load(shipped, why)) return config;
  throw std::runtime_error("the suite's own colour configuration \"" + shipped + "\" does not load (" + why +
                           ")");
}

// `display` matters only for views, which belong to one display; the other kinds ignore it. The
// order is the configuration's own.
std::vector<std::string> names(const OCIO::Config &config, name_kind kind, const std::string &display) {
  std::vector<std::string> out;
  switch (kind) {
    case name_kind::colour_space:
      for (int i = 0; i < config.getNumColorSpaces(); ++i)
        out.emplace_back(config.getColorSpaceNameByIndex(i));
      break;
    case name_kind::display:
      for (int i = 0; i < config.getNumDisplays(); ++i) out.emplace_back(config.getDisplay(i));
      break;
    case name_kind::view:
      for (int i = 0; i < config.getNumViews(display.c_str()); ++i)
        out.emplace_back(config.getView(display.c_str(), i));
      break;
  }
  return out;
}

// Returns an empty string for a good name, else a complete message that lists the names that would
// have been accepted.
std::string check_name(const OCIO::Config &config, name_kind kind, const std::string &name,
                       const std::string &display) {
  bool known = false;
  if (kind == name_kind::colour_space) {
    // OpenColorIO's own lookup also takes roles and aliases, which names() does not list, so a
    // name can pass here without being in that list. Displays and views must match a listed name
    // exactly.
    known = !name.empty() && config.getColorSpace(name.c_str()) != nullptr;
  } else {
    for (const auto &n : names(config, kind, display)) known = known || n == name;
  }
  if (known) return "";
  std::string where = kind == name_kind::view ? " of the display \"" + display + "\"" : "";
  return std::string("unknown ") + kind_words[int(kind)] + " \"" + name + "\"" + where +
         " (the configuration has: " + joined(names(config, kind, display)) + ")";
}

// The first source that answers wins: the user's choice, the space the file declares, a file name
// rule of the configuration, then a default for the kind of data. The choice is returned as given,
// without a lookup; a declared space the configuration does not know is passed over.
std::string input_space(const OCIO::Config &config, const std::string &chosen, const std::string &file_says,
                        const std::string &file_name, input_kind kind) {
  if (!chosen.empty()) return chosen;
  if (!file_says.empty() && config.getColorSpace(file_says.c_str()))
    return config.getCanonicalName(file_says.c_str());
  // The default rule matches every path, so a match on it alone says nothing about this file. It
  // is skipped here, or the defaults by kind below would never be reached.
  if (!file_name.empty() && !config.filepathOnlyMatchesDefaultRule(file_name.c_str()))
    return config.getColorSpaceFromFilepath(file_name.c_str());
  // Answers with the space a role points at rather than the role's name, then tries the fallback
  // space, then the default role.
  auto role_or = [&](const char *role, const char *fallback) -> std::string {
    if (config.hasRole(role)) return config.getCanonicalName(role);
    if (fallback && config.getColorSpace(fallback)) return config.getCanonicalName(fallback);
    return config.getCanonicalName(OCIO::ROLE_DEFAULT);
  };
  switch (kind) {
    case input_kind::float_colour:
      return role_or(OCIO::ROLE_SCENE_LINEAR, nullptr);
    case input_kind::integer_colour:
      return config.getColorSpace("sRGB") ? config.getCanonicalName("sRGB")
                                          : role_or(OCIO::ROLE_COLOR_PICKING, nullptr);
    case input_kind::data:
      return role_or(OCIO::ROLE_DATA, "Raw");
  }
  return "";
}

namespace {

// Primaries and white of the scene-linear spaces files are written in, with the names configurations give
// them.
struct primaries_row {
  // Pairs of x and y for red, green, blue and white, in that order; file_space compares them index
  // by index with the chromaticities it is given.
  float xy[8];
  std::vector<const char *> names;
};

const primaries_row primaries_table[] = {
    {{0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f, 0.3127f, 0.3290f},
     {"Linear Rec.709 (sRGB)", "lin_rec709", "Utility - Linear - sRGB", "Linear Rec.709"}},
    {{0.7347f, 0.2653f, 0.0f, 1.0f, 0.0001f, -0.077f, 0.32168f, 0.33767f},
     {"ACES2065-1", "aces2065_1", "ACES - ACES2065-1"}},
    {{0.713f, 0.293f, 0.165f, 0.830f, 0.128f, 0.044f, 0.32168f, 0.33767f},
     {"ACEScg", "aces_cg", "ACES - ACEScg"}},
    {{0.708f, 0.292f, 0.170f, 0.797f, 0.131f, 0.046f, 0.3127f, 0.3290f},
     {"Linear Rec.2020", "lin_rec2020", "Utility - Linear - Rec.2020"}},
    {{0.680f, 0.320f, 0.265f, 0.690f, 0.150f, 0.060f, 0.3127f, 0.3290f}, {"Linear P3-D65", "lin_p3d65"}},
};

}  // namespace

// A name the configuration knows wins over the chromaticities. An empty result means that neither
// settled the space.
std::string file_space(const OCIO::Config &config, const std::string &named,
                       const std::vector<float> &chromaticities) {
  if (!named.empty() && config.getColorSpace(named.c_str())) return config.getCanonicalName(named.c_str());
  if (chromaticities.size() != 8) return "";
  for (const primaries_row &row : primaries_table) {
    bool same = true;
    // The tolerance absorbs rounding in files but keeps the rows apart: a white x of 0.3128 still
    // matches 0.3127, while 0.32168 is about 0.009 away and does not.
    for (size_t i = 0; i < 8; ++i) same = same && std::fabs(chromaticities[i] - row.xy[i]) <= 1e-3f;
    if (!same) continue;
    for (const char *name : row.names)
      if (config.getColorSpace(name)) return config.getCanonicalName(name);
  }
  return "";
}

// Looks at the optimised transform, where steps that cancel are gone, and accepts it only if every
// remaining step is a matrix. An empty group gives true. row_transform relies on this to decide
// whether associated colour must be divided by alpha first.
bool is_linear(const OCIO::ConstProcessorRcPtr &processor) {
  auto group = processor->getOptimizedProcessor(OCIO::OPTIMIZATION_DEFAULT)->createGroupTransform();
  for (int i = 0; i < group->getNumTransforms(); ++i) {
    auto t = group->getTransform(i);
    if (!OCIO::DynamicPtrCast<const OCIO::MatrixTransform>(t)) return false;
  }
  return true;
}

OCIO::ConstProcessorRcPtr display_processor(const OCIO::ConstConfigRcPtr &config, const std::string &from,
                                            const std::string &display, const std::string &view,
                                            double exposure_stops, double gamma) {
  // Exposure and gamma act on scene-linear values, whatever the source holds, as other flipbooks do.
  const std::string linear = config->hasRole(OCIO::ROLE_SCENE_LINEAR) ? OCIO::ROLE_SCENE_LINEAR : from;
  // The steps run in the order they are appended: source to linear, gain, power, then display and
  // view.
  auto group = OCIO::GroupTransform::Create();
  auto to_linear = OCIO::ColorSpaceTransform::Create();
  to_linear->setSrc(from.c_str());
  to_linear->setDst(linear.c_str());
  group->appendTransform(to_linear);
  if (exposure_stops != 0.0) {
    // One stop doubles the light: 1 gives a gain of 2, and -1 gives 0.5. The last matrix row
    // leaves alpha alone.
    const double gain = std::exp2(exposure_stops);
    auto scale = OCIO::MatrixTransform::Create();
    const double m[16] = {gain, 0, 0, 0, 0, gain, 0, 0, 0, 0, gain, 0, 0, 0, 0, 1};
    scale->setMatrix(m);
    group->appendTransform(scale);
  }
  // A gamma of 0 or less is ignored, which also keeps the division below from meeting zero. Gamma
  // 2 gives an exponent of 0.5, so 0.25 becomes 0.5.
  if (gamma > 0.0 && gamma != 1.0) {
    auto power = OCIO::ExponentTransform::Create();
    const double e[4] = {1.0 / gamma, 1.0 / gamma, 1.0 / gamma, 1.0};
    power->setValue(e);
    // Mirrored, so negative values keep their sign instead of being clamped: at gamma 2, -0.25
    // becomes -0.5.
    power->setNegativeStyle(OCIO::NEGATIVE_MIRROR);
    group->appendTransform(power);
  }
  auto dv = OCIO::DisplayViewTransform::Create();
  // The source is the linear space, not `from`, because the first step of the group has already
  // converted the colour.
  dv->setSrc(linear.c_str());
  dv->setDisplay(display.c_str());
  dv->setView(view.c_str());
  group->appendTransform(dv);
  return config->getProcessor(group);
}

}  // namespace colour
