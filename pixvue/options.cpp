// The viewer's command line: grouped option letters, values in the same or the next word, clamps.
#include "options.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the argument words into viewer settings in two stages. parse_options walks the words that
// start with '-', trying whole-word colour options first and then single letters; it writes
// viewer_state directly and returns the files, refusals, rate text and colour settings.
// settle_settings must run afterwards, since it clamps what was parsed, fills empty roots and
// builds the search list, channel settings and lookup table from the result.
constexpr const char *VALUE_LETTERS = "GCRTgbklmrsWPnN";
constexpr const char *DEFAULT_GRAPHICS_ROOT = "/usr/users/graph";

// Flag options: each letter and the setting it turns on or off.
struct flag_option {
  char letter;
  bool viewer_state::*setting;
  bool value;
};

// No letter here may also stand in VALUE_LETTERS, or it would swallow the rest of its word as a
// value. Entries c and z clear their setting; the others set it.
constexpr flag_option FLAG_OPTIONS[] = {
    {'a', &viewer_state::print_tile_bounds, true},
    {'B', &viewer_state::border_off, true},
    {'c', &viewer_state::display_enabled, false},
    {'d', &viewer_state::demo, true},
    {'f', &viewer_state::skip_missing, true},
    {'F', &viewer_state::full_resolution, true},
    {'p', &viewer_state::pad_frames, true},
    {'S', &viewer_state::sequence_mode, true},
    {'t', &viewer_state::test_mode, true},
    {'v', &viewer_state::verbose, true},
    {'w', &viewer_state::wait, true},
    {'z', &viewer_state::load_z, false},
    {'Z', &viewer_state::force_z, true},
};

// Options of the display transform: whole words, each with one value in the next word.
struct colour_option {
  const char *word;
  std::string colour_view_settings::*setting;
};
constexpr colour_option COLOUR_OPTIONS[] = {
    {"-ocio", &colour_view_settings::config_file},
    {"-cs", &colour_view_settings::colour_space},
    {"-display", &colour_view_settings::display},
    {"-view", &colour_view_settings::view},
};

// A whole word that is a number (the exposure of -e), as opposed to a file name.
bool number_word(const std::string &s, float &value) {
  if (s.empty()) return false;
  char *end = nullptr;
  value = std::strtof(s.c_str(), &end);
  // The whole text must be used up and the result finite: "1.5" and "-2" pass, "2.tga", "nan" and
  // "1e999" do not.
  return end && *end == 0 && std::isfinite(value);
}

int to_int(const std::string &s) {
  return int(std::strtol(s.c_str(), nullptr, 10));
}
float to_float(const std::string &s) {
  return std::strtof(s.c_str(), nullptr);
}

}  // namespace

int rate_from_text(const std::string &text) {
  if (text.empty()) return 25;
  if (strcasecmp(text.c_str(), "pal") == 0) return 25;
  if (strcasecmp(text.c_str(), "film") == 0) return 24;
  // "24fps" gives 24, while "0", "-5" and "fast" all end at 30.
  int n = to_int(text);
  return n > 0 ? n : 30;
}

parsed_command_line parse_options(const std::vector<std::string> &args, viewer_state &st) {
  parsed_command_line out;
  size_t i = 0;
  // The first word that is empty or lacks the '-' ends the options, so a "-v" after a file name
  // counts as a file.
  for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; i++) {
    const std::string &word = args[i];
    // Whole words are tried first because their letters mean something else: "-cs" would otherwise
    // be flag c followed by s and its value.
    const colour_option *named = nullptr;
    for (const colour_option &o : COLOUR_OPTIONS)
      if (word == o.word) named = &o;
    if (named) {
      if (i + 1 >= args.size()) {
        out.outcome = parsed_command_line::USAGE;
        return out;
      }
      out.colour.*(named->setting) = args[++i];
      continue;
    }
    for (size_t k = 1; k < word.size(); k++) {
      char c = word[k];
      std::string value;
      // "-g2.2", "-g 2.2" and "-vg 2.2" all give g the value 2.2; the next word is taken even if
      // it starts with '-'.
      if (std::strchr(VALUE_LETTERS, c)) {
        if (k + 1 < word.size()) {
          value = word.substr(k + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          out.outcome = parsed_command_line::USAGE;
          return out;
        }
        // The rest of the word has gone into the value, so the letter loop must end after this
        // option.
        k = word.size();
      }
      const flag_option *flag = nullptr;
      for (const flag_option &f : FLAG_OPTIONS)
        if (f.letter == c) flag = &f;
      if (flag) {
        st.*(flag->setting) = flag->value;
        continue;
      }
      switch (c) {
        case 'e': {
          // -e STOPS sets the exposure; -e alone (or before other letters) is the entropy analyser.
          float stops = 0;
          // "-e1.5", "-e -2" and "-ve 2" set the exposure; "-ev" turns on entropy and goes on with
          // v. A file named "12" right after -e is taken as the stops.
          if (k + 1 < word.size() && number_word(word.substr(k + 1), stops)) {
            k = word.size();
          } else if (k + 1 == word.size() && i + 1 < args.size() && number_word(args[i + 1], stops)) {
            i++;
          } else {
            st.entropy = true;
            break;
          }
          out.colour.exposure = out.colour.start_exposure = stops;
          break;
        }
        case 'C':
          // The value was already taken above, so a refused option leaves no stray word to be read
          // as a file.
          out.refusals.push_back("-C option not supported");
          break;
        case 'R':
          out.refusals.push_back("-R option not supported");
          break;
        case 'D':
          out.refusals.push_back("Stereo Mode Not Supported");
          break;
        case 'g':
          st.initial_gamma = to_float(value);
          break;
        case 'G': {
          char env[64];
          std::snprintf(env, sizeof env, "%g", double(to_float(value)));
          setenv("RLAGAMMA", env, 1);
          break;
        }
        case 'h':
          out.outcome = parsed_command_line::HELP;
          return out;
        case 'k':
          st.memory_factor = to_float(value) * 0.9f;
          break;
        case 'K':
          st.cineon_to = true;
          st.lookup_active = true;
          break;
        case 'l':
          st.nesting_limit = unsigned(std::strtoul(value.c_str(), nullptr, 10));
          break;
        case 'm':
          st.magnification = to_int(value);
          break;
        case 'r':
          out.rate_text = value;
          break;
        case 's':
          st.shrink = to_int(value);
          break;
        case 'T':
          st.sequence_delay = std::max(0, to_int(value));
          break;
        case 'W':
          st.graphics_root = value;
          break;
        case 'P':
          st.project = value;
          break;
        case 'n':
        case 'N':
          // The end and the step follow, and a file word must follow them.
          if (i + 3 >= args.size()) {
            out.outcome = parsed_command_line::USAGE;
            return out;
          }
          st.single_file = c == 'N';
          // Undoes an earlier -c; a -c after this option still turns the display off.
          st.display_enabled = true;
          st.animation = true;
          st.start = to_int(value);
          st.end = to_int(args[++i]);
          st.step = to_int(args[++i]);
          break;
        default:
          // Letters read before this one have already changed st, so a USAGE or HELP return leaves
          // it partly filled.
          out.outcome = parsed_command_line::USAGE;
          return out;  // unknown letters and -b
      }
    }
  }
  out.files.assign(args.begin() + long(i), args.end());
  return out;
}

void settle_settings(viewer_state &st, const std::string &rate_text) {
  if (st.initial_gamma != 1.0f) st.lookup_active = true;
  st.play_rate = st.reset_rate = rate_from_text(rate_text);
  st.rate_given = !rate_text.empty();
  st.magnification = std::clamp(st.magnification, 1, 8);
  st.shrink = std::max(st.shrink, 1);
  if (st.graphics_root.empty()) {
    const char *g = std::getenv("GRAPH");
    // Only an unset variable yields the default; one that is set but empty leaves the root empty.
    st.graphics_root = g ? g : DEFAULT_GRAPHICS_ROOT;
  }
  if (st.project.empty()) {
    const char *p = std::getenv("PROJ");
    st.project = p ? p : ".";
  }
  const std::string &g = st.graphics_root, &p = st.project;
  // Needs both roots settled: root "/g" and project "p" give "/g/image/p/". The empty first entry
  // tries the name as typed.
  st.search_dirs = {"", "./", g + "/image/" + p + "/", g + "/tex/" + p + "/", g + "/image/", g + "/tex/"};
  for (int c = 0; c < 3; c++) {
    st.luminance[c] = st.saturation[c] = 1.0f;
    st.gamma[c] = st.initial_gamma;
    st.offset[c] = 0;
    st.negate[c] = false;
  }
  // Four tables in a row, each starting as the identity: entry 5 of table 1 is at 1 * 256 + 5 =
  // 261 and holds 5.
  for (int t = 0; t < 4; t++)
    for (int v = 0; v < 256; v++) st.lookup[size_t(t * 256 + v)] = uint8_t(v);
}

void print_usage(const char *program) {
  std::fprintf(stderr, "Usage: %s [options] files... \n", program);
}
