// The colour configuration in force (-ocio, $OCIO, or the suite's own) and the names it knows.
#pragma once

#include <OpenColorIO/OpenColorIO.h>

#include <functional>
#include <string>
#include <vector>

namespace colour {

namespace OCIO = OCIO_NAMESPACE;

// Told once for each configuration that does not load; the program goes on with the suite's own.
using warning_sink = std::function<void(const std::string &)>;

// The suite's own configuration file: beside the program in a build tree, then where it was installed.
// Empty when none is found.
std::string shipped_config_path();

// The configuration in force: `file` (the -ocio option) when not empty, else $OCIO when set, else the suite's
// own. A file that does not load is told through `warn`, naming it with OpenColorIO's reason, and the next in
// that order is tried. Throws std::runtime_error only when not even the suite's own configuration loads.
OCIO::ConstConfigRcPtr load_config(const std::string &file, const warning_sink &warn);

// What a name stands for in a configuration.
enum class name_kind { colour_space, display, view };

// The configuration's names of one kind (views of `display` for name_kind::view), in its own order.
std::vector<std::string> names(const OCIO::Config &config, name_kind kind, const std::string &display = "");

// Empty when the configuration knows the name (colour spaces also by alias or role), else the message naming
// the word and the choices there are: unknown colour space "X" (the configuration has: A, B, C).
std::string check_name(const OCIO::Config &config, name_kind kind, const std::string &name,
                       const std::string &display = "");

// The colour space a file's header names, as the configuration knows it: the name itself (or an alias or
// role) when known, else the scene-linear space of the file's primaries and white (chromaticities: x, y of
// red, green, blue and white) under one of the names configurations commonly give it. Empty when neither
// says anything the configuration knows.
std::string file_space(const OCIO::Config &config, const std::string &named,
                       const std::vector<float> &chromaticities);

// What an input holds, for choosing its colour space when nobody names one.
enum class input_kind { float_colour, integer_colour, data };

// The colour space of an input: `chosen` (the -cs option) when not empty; else `file_says` when the
// configuration knows it (an EXR's colour-space attribute); else the configuration's file rules when a rule
// other than the default one matches the name; else by kind: scene_linear for float pictures, sRGB (the
// color_picking role, else a space named "sRGB") for 8- and 16-bit colour, the data role for depth and data.
std::string input_space(const OCIO::Config &config, const std::string &chosen, const std::string &file_says,
                        const std::string &file_name, input_kind kind);

// True when converting from `from` to `to` is a linear map of the colour (matrices and offsets only), so that
// it may be applied to colour associated with alpha.
bool is_linear(const OCIO::ConstProcessorRcPtr &processor);

// A processor from a colour space to a display and view, with exposure (stops) and gamma applied to the
// scene-linear values before the display transform, as flipbooks do. Gamma 1 and exposure 0 leave the values
// as they are.
OCIO::ConstProcessorRcPtr display_processor(const OCIO::ConstConfigRcPtr &config, const std::string &from,
                                            const std::string &display, const std::string &view,
                                            double exposure_stops = 0.0, double gamma = 1.0);

}  // namespace colour
