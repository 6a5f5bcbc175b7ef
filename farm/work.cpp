// kovabatch's render flag language as far as the farm needs it (which words each flag consumes), trasko's
// own parser for conversions, and the per-chunk argument vectors.
#include "work.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "driver.h"
#include "flib/access.h"
#include "options.h"

namespace {

// How many words a render flag takes after it.
enum class takes { none, one, text, word, names, bool_or_names };

// One row of the flag table: the exact spelling and how read_render_args steps over the words
// behind it.
struct render_flag {
  const char *name;
  takes what;
};

// Every flag of kovabatch's render language. Numbers and booleans take the next word whatever it is; text
// takes it only when it does not begin with '-'; "-cam" always takes it.
const render_flag render_flags[] = {
    {"-s", takes::one},
    {"-e", takes::one},
    {"-b", takes::one},
    {"-se", takes::one},
    {"-be", takes::one},
    {"-pad", takes::one},
    {"-proj", takes::text},
    {"-rd", takes::text},
    {"-im", takes::text},
    {"-p", takes::text},
    {"-me", takes::one},
    {"-mf", takes::one},
    {"-cam", takes::word},
    {"-g", takes::one},
    {"-ifg", takes::one},
    {"-ih", takes::one},
    {"-iw", takes::one},
    {"-ard", takes::one},
    {"-ar", takes::one},
    {"-mm", takes::one},
    {"-mb", takes::one},
    {"-mbf", takes::one},
    {"-sa", takes::one},
    {"-mb2d", takes::one},
    {"-bll", takes::one},
    {"-bls", takes::one},
    {"-smv", takes::one},
    {"-smc", takes::one},
    {"-kmv", takes::one},
    {"-uf", takes::one},
    {"-oi", takes::one},
    {"-rut", takes::one},
    {"-udb", takes::one},
    {"-edm", takes::one},
    {"-ert", takes::one},
    {"-rfl", takes::one},
    {"-rfr", takes::one},
    {"-rl", takes::bool_or_names},
    {"-rp", takes::bool_or_names},
    {"-rs", takes::one},
    {"-sl", takes::one},
    {"-eaa", takes::text},
    {"-ufil", takes::one},
    {"-pft", takes::text},
    {"-ss", takes::one},
    {"-mss", takes::one},
    {"-mvs", takes::one},
    {"-mvm", takes::one},
    {"-vs", takes::one},
    {"-pss", takes::one},
    {"-rct", takes::one},
    {"-gct", takes::one},
    {"-bct", takes::one},
    {"-cct", takes::one},
    {"-of", takes::text},
    {"-sp", takes::one},
    {"-amt", takes::none},
    {"-rep", takes::none},
    {"-verbose", takes::one},
    {"-ipr", takes::none},
    {"-x", takes::one},
    {"-y", takes::one},
    {"-xl", takes::one},
    {"-xr", takes::one},
    {"-yl", takes::one},
    {"-yh", takes::one},
    {"-l", takes::names},
    {"-n", takes::one},
    {"-tw", takes::one},
    {"-th", takes::one},
    {"-cont", takes::none},
    {"-keepPreImage", takes::none},
    {"-strokeRender", takes::one},
    {"-onlyStroke", takes::one},
    {"-strokeFile", takes::text},
    {"-fs", takes::one},
    {"-kd", takes::one},
    {"-at", takes::none},
    {"-km", takes::none},
    {"-pg", takes::none},
    {"-pp", takes::none},
    {"-qf", takes::none},
    {"-tm", takes::none},
};

// Compares the whole word, case included, before trying the port prefix, so the table's lower-case
// "-ard", "-amt" and "-at" keep their own rules. The returned pointer stays valid because both the
// table and the port entry have static storage. Null means the flag is unknown.
const render_flag *find_render_flag(const std::string &word) {
  for (const render_flag &f : render_flags)
    if (word == f.name) return &f;
  // Any word beginning "-A" names a port and takes a text.
  static const render_flag port{"-A", takes::text};
  if (word.size() >= 2 && word.compare(0, 2, "-A") == 0) return &port;
  return nullptr;
}

// Decides for "-rl" and "-rp" whether the next word is a switch or the first of a name list. Case
// is ignored, so a layer called "On" or "NO" reads as a boolean.
bool is_boolean_word(const std::string &w) {
  for (const char *b : {"on", "true", "yes", "1", "off", "false", "no", "0"})
    if (strcasecmp(w.c_str(), b) == 0) return true;
  return false;
}

// Succeeds only when strtod uses the whole text and the result is finite, so "12abc", "inf" and
// "nan" are refused. On failure out keeps its old value.
bool read_number(const std::string &text, double &out) {
  if (text.empty()) return false;
  char *end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

std::string slashes(std::string s) {
  for (char &c : s)
    if (c == '\\') c = '/';
  return s;
}

// Leaves empty and already rooted paths alone. The separator is left out when cwd is empty or ends
// in '/', so "/" and "a" give "/a" and not "//a".
std::string absolute(const std::string &path, const std::string &cwd) {
  if (path.empty() || path[0] == '/') return path;
  return cwd + (cwd.empty() || cwd.back() == '/' ? "" : "/") + path;
}

// Gives "a/b" for "a/b/c.rla", "/" for "/c.rla", and an empty string when there is no slash, which
// output_directory tests for.
std::string directory_of(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string sequence_number(double v) {
  char buffer[64];
  // Whole values below 1e15 print without a decimal point. The rest get nine decimals, trimmed
  // below: 12.5 prints as "12.500000000" and becomes "12.5".
  if (v == std::trunc(v) && std::fabs(v) < 1e15)
    std::snprintf(buffer, sizeof buffer, "%.0f", v);
  else
    std::snprintf(buffer, sizeof buffer, "%.9f", v);
  std::string s = buffer;
  // Only texts with a point are trimmed; otherwise a whole number such as 100 would lose its
  // zeros. The point itself goes when nothing is left behind it, as for 2.0000000001, which
  // becomes "2".
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string frame_label(double frame) {
  return fl_number_string(frame);
}

// Walks the words once, with i moved past whatever each flag consumes, so that a word without '-'
// met at the top of the loop can only be the scene. The first bad word ends the walk with
// plan.error set. The original words stay in plan.args, because chunk_argv copies from there.
work_plan read_render_args(const std::vector<std::string> &args) {
  work_plan plan;
  plan.kind = work_kind::render;
  plan.args = args;
  // Returns a copy of the plan as filled so far, so after an error the other fields may be partly
  // set; callers must look at error first.
  auto fail = [&](std::string message) {
    plan.error = std::move(message);
    return plan;
  };
  const size_t n = args.size();
  for (size_t i = 0; i < n; ++i) {
    const std::string &w = args[i];
    if (w.empty() || w[0] != '-') {
      if (!plan.scene.empty())
        return fail("more than one scene file: \"" + plan.scene + "\" and \"" + w + "\"");
      plan.scene = slashes(w);
      continue;
    }
    if (w == "-help") return fail("-help is kovabatch's own (kovabatch -render -help)");
    const render_flag *flag = find_render_flag(w);
    if (!flag) return fail("unknown render flag \"" + w + "\"");
    // next is empty at the end of the list, which keeps args[i + 1] from being read out of range.
    const bool has_next = i + 1 < n;
    const std::string next = has_next ? args[i + 1] : "";
    switch (flag->what) {
      case takes::none:
        break;
      case takes::one:
      // The value is taken even when it begins with '-', which is what lets "-s -5" name a
      // negative frame.
      case takes::word:
        if (!has_next) return fail("no argument after \"" + w + "\"");
        ++i;
        break;
      case takes::text:
        if (!has_next || next.empty() || next[0] == '-') return fail("no argument after \"" + w + "\"");
        ++i;
        break;
      // "-rl on" consumes one word, while "-rl a b" falls through and is read as a name list.
      case takes::bool_or_names:
        if (!has_next) return fail("no argument after \"" + w + "\"");
        if (is_boolean_word(next)) {
          ++i;
          break;
        }
        [[fallthrough]];
      case takes::names:
        if (!has_next || next.empty() || next[0] == '-') return fail("no name after \"" + w + "\"");
        // Steps onto the first name. With "-l a b scene", i goes from 0 to 1 here, the loop moves
        // it to 2, and it stops there because i + 2 is no longer below 4, leaving "scene" for the
        // next round.
        ++i;
        // Further names only while one more word follows: the last word stays the scene.
        while (i + 2 < n && !args[i + 1].empty() && args[i + 1][0] != '-') ++i;
        break;
    }
    // For these kinds args[i] is the flag itself, a boolean or the last name, so there is no
    // single value to read below.
    if (flag->what == takes::none || flag->what == takes::names || flag->what == takes::bool_or_names)
      continue;
    // For the remaining kinds i now stands on the value and i - 1 on its flag.
    const std::string &value = args[i];
    double number = 0;
    // Stores the number and records the flag's index, which chunk_argv uses to leave out both the
    // flag and its value. A repeated flag overwrites the earlier number, but each occurrence is
    // recorded, so none reaches the chunk's arguments.
    auto numeric = [&](std::optional<double> &into) -> bool {
      if (!read_number(value, number)) return false;
      into = number;
      plan.farm_words.push_back(i - 1);
      return true;
    };
    // The name test comes first in each of these conditions, so numeric runs, and records a farm
    // word, only for the matching flag.
    if (w == "-s" && !numeric(plan.start)) return fail("-s needs a frame number, not \"" + value + "\"");
    if (w == "-e" && !numeric(plan.end)) return fail("-e needs a frame number, not \"" + value + "\"");
    if (w == "-b" && !numeric(plan.by)) return fail("-b needs a frame step, not \"" + value + "\"");
    if (w == "-se" && !numeric(plan.start_ext)) return fail("-se needs a number, not \"" + value + "\"");
    if (w == "-be" && !numeric(plan.by_ext)) return fail("-be needs a number, not \"" + value + "\"");
    if (w == "-n") {
      plan.threads = std::atoi(value.c_str());
      plan.farm_words.push_back(i - 1);
    }
    if (w == "-proj") plan.project = slashes(value);
    if (w == "-rd") plan.render_dir = slashes(value);
    if (w == "-im" || w == "-p") plan.image = slashes(value);
  }
  if (plan.scene.empty()) return fail("no scene file among the kovabatch arguments");
  return plan;
}

// Hands the words to trasko's own parser, so the farm accepts the same options, then adds the
// farm's conditions: exactly two names, both plain files, and a sequence to share out.
work_plan read_convert_args(const std::vector<std::string> &args) {
  work_plan plan;
  plan.kind = work_kind::convert;
  plan.args = args;
  // The pointers borrow the strings in args, which outlive the parse. The program name fills slot
  // 0, and the closing null is not counted in the length passed on.
  std::vector<const char *> argv{"trasko"};
  for (const std::string &a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  command_line line = parse_command_line(int(argv.size() - 1), argv.data());
  if (line.kind != command_kind::convert) {
    plan.error = line.kind == command_kind::help ? "-h is trasko's own (trasko -h)"
                                                 : "the trasko arguments are not valid";
    return plan;
  }
  plan.settings = line.settings;
  if (line.names.size() != 2) {
    plan.error = "a farm conversion needs an input and an output name";
    return plan;
  }
  plan.input = line.names[0];
  plan.output = line.names[1];
  // A stream or pipe cannot be divided among separate processes, so standard streams, commands and
  // descriptors are refused for both names.
  for (const std::string *name : {&plan.input, &plan.output})
    if (*name == "-" || *name == "stdin" || *name == "stdout" || name->rfind("|", 0) == 0 ||
        name->rfind("pipe:", 0) == 0 || name->rfind("fd:", 0) == 0) {
      plan.error = "a farm conversion reads and writes files, not \"" + *name + "\"";
      return plan;
    }
  if (!plan.settings.input_sequence && !plan.settings.output_sequence) {
    plan.error = "a farm conversion needs a sequence (-n start end step)";
    return plan;
  }
  return plan;
}

// Counts the frames first and then computes each from start, so 1 to 10 by 3 gives 1, 4, 7, 10. A
// negative step works when end lies below start; a step pointing away from end is an error.
std::vector<frame_item> render_frames(double start, double end, double by, std::string &error) {
  std::vector<frame_item> frames;
  if (!std::isfinite(start) || !std::isfinite(end) || !std::isfinite(by) || by == 0 ||
      (end - start) / by < 0) {
    error = "the frame range " + frame_label(start) + " to " + frame_label(end) + " by " + frame_label(by) +
            " holds no frame";
    return frames;
  }
  // The small addition absorbs rounding: 0 to 0.3 by 0.1 divides to just under 3, and without it
  // the last frame would be lost.
  double count = std::floor((end - start) / by + 1e-9) + 1;
  // Checked while count is still a double, because converting a huge value to an integer would be
  // undefined.
  if (count > 1000000) {
    error = "the frame range holds more than 1000000 frames";
    return frames;
  }
  frames.reserve(size_t(count));
  for (int i = 0; i < int(count); ++i) {
    frame_item f;
    // Multiplying, rather than adding by repeatedly, keeps rounding errors from building up over a
    // long range.
    f.frame = start + i * by;
    f.label = frame_label(f.frame);
    frames.push_back(f);
  }
  return frames;
}

// Reads one item per round, expands it through render_frames and appends it, so the list's order
// is the run's order. For example "10-1x3,20" gives 10, 7, 4, 1, 20.
std::vector<frame_item> list_frames(const std::string &text, std::string &error) {
  std::vector<frame_item> frames;
  size_t at = 0;
  // A decimal number with an optional sign: no exponent, no "inf" or "nan".
  auto number = [&](double &out) {
    size_t p = at;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) ++p;
    const size_t digits = p;
    int points = 0;
    while (p < text.size() && (std::isdigit(static_cast<unsigned char>(text[p])) || text[p] == '.'))
      points += text[p++] == '.';
    // Refuses a sign alone, a point alone, a second point and more than 30 characters after the
    // sign. On refusal at does not move.
    if (p == digits || points > 1 || p - digits > 30 || (p - digits == 1 && points == 1)) return false;
    out = std::strtod(text.substr(at, p - at).c_str(), nullptr);
    at = p;
    return std::isfinite(out);
  };
  while (true) {
    double a = 0, b = 0, step = 1;
    const size_t item = at;
    bool ok = number(a);
    b = a;
    // number has already taken any leading sign, so a '-' found here is the range mark: "-5--1"
    // runs from -5 to -1.
    if (ok && at < text.size() && text[at] == '-') {
      ++at;
      ok = number(b);
      if (ok && at < text.size() && text[at] == 'x') {
        ++at;
        // The typed step must be positive; the direction comes from comparing the two ends below.
        ok = number(step) && step > 0;
      }
      if (ok && b < a) step = -step;
    }
    std::string piece = text.substr(item, text.find_first_of(",/", item) - item);
    // Catches text left over after a number, as in "5abc". An empty list or a trailing separator
    // also ends here, because number finds nothing to read.
    if (!ok || (at < text.size() && text[at] != ',' && text[at] != '/')) {
      error = "the frame list \"" + text + "\" has a bad item \"" + piece + "\"";
      return {};
    }
    std::string range_error;
    std::vector<frame_item> range = render_frames(a, b, step, range_error);
    if (!range_error.empty()) return error = range_error, std::vector<frame_item>{};
    if (frames.size() + range.size() > 1000000) {
      error = "the frame list holds more than 1000000 frames";
      return {};
    }
    if (frames.empty())
      frames = std::move(range);
    else
      std::move(range.begin(), range.end(), std::back_inserter(frames));
    if (at >= text.size()) break;
    ++at;
  }
  // Frames named twice are found once the list is whole: sorting a million numbers costs a fraction of a tree
  // of them. The first repeat in the list's own order is the one named.
  std::vector<size_t> order(frames.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return frames[x].frame < frames[y].frame; });
  // The list's size stands for no repeat. The stable sort keeps equal frames in list order, so
  // order[i] is the later of two neighbours: in "1,2,3,2,1" the repeats sit at 3 and 4, and frame
  // 2 is named.
  size_t repeat = frames.size();
  for (size_t i = 1; i < order.size(); ++i)
    if (frames[order[i]].frame == frames[order[i - 1]].frame) repeat = std::min(repeat, order[i]);
  if (repeat < frames.size()) {
    error = "the frame list names frame " + frames[repeat].label + " twice";
    return {};
  }
  return frames;
}

// Grows each chunk greedily while the gap between neighbours stays equal to its first gap, within
// a small tolerance. Frames 1, 5, 6, 7 with size 4 give {0, 2} and {2, 4}: the gap of 4 ends at 5,
// and 6 starts anew. Every frame lands in exactly one span, in order.
std::vector<std::pair<size_t, size_t>> chunk_spans(const std::vector<frame_item> &frames, size_t size) {
  std::vector<std::pair<size_t, size_t>> spans;
  size = std::max<size_t>(1, size);
  size_t first = 0;
  while (first < frames.size()) {
    size_t end = first + 1;
    if (end < frames.size()) {
      const double step = frames[end].frame - frames[first].frame;
      while (end < frames.size() && end - first < size &&
             std::fabs((frames[end].frame - frames[end - 1].frame) - step) <= 1e-9 * std::max(1.0, std::fabs(step)))
        ++end;
    }
    spans.push_back({first, end});
    first = end;
  }
  return spans;
}

// Pairs input and output frames by their position in the two sequences. The label carries the
// input frame, while the output name is made from the output frame.
std::vector<frame_item> convert_frames(const work_plan &plan, const std::string &cwd, std::string &error) {
  std::vector<frame_item> frames;
  sequences seq = set_up_sequences(plan.settings, nullptr);
  if (seq.error != sequence_error::none) {
    error = "the sequence \"" + seq.bad_text + "\" is not valid";
    return frames;
  }
  if (seq.count <= 0) {
    error = "the sequence holds no frame";
    return frames;
  }
  if (seq.count > 1000000) {
    error = "the sequence holds more than 1000000 frames";
    return frames;
  }
  frames.reserve(size_t(seq.count));
  for (int64_t i = 0; i < seq.count; ++i) {
    frame_item f;
    f.frame = seq.input.at(i);
    f.out_frame = seq.output.at(i);
    f.label = frame_label(f.frame);
    f.output = absolute(step_name(plan.output, float(f.out_frame)), cwd);
    frames.push_back(f);
  }
  return frames;
}

// frames must not be empty, since its first and last entries set the range. A render copies the
// user's words apart from the farm's; a conversion is spelled out again from the parsed settings,
// with its sequence replaced by explicit lists.
std::vector<std::string> chunk_argv(const work_plan &plan, const std::string &program,
                                    const std::vector<frame_item> &frames, size_t first_index, int cpus) {
  std::vector<std::string> argv{program};
  if (plan.kind == work_kind::render) {
    // The chunk's own range first, so that a name list among the user's words still leaves them the scene.
    double by = frames.size() > 1 ? frames[1].frame - frames[0].frame : plan.by.value_or(1);
    argv.insert(argv.end(), {"-render", "-s", sequence_number(frames.front().frame), "-e",
                             sequence_number(frames.back().frame), "-b", sequence_number(by)});
    // Each chunk is a separate render, so its extension numbering must start where the chunks
    // before it stop: with "-se 100 -be 2", the chunk whose first frame is at position 10 gets
    // "-se 120".
    if (plan.start_ext || plan.by_ext) {
      double be = plan.by_ext.value_or(1);
      double se =
          plan.start_ext.value_or(plan.start.value_or(frames.front().frame)) + double(first_index) * be;
      argv.insert(argv.end(), {"-se", sequence_number(se), "-be", sequence_number(be)});
    }
    if (cpus > 0) argv.insert(argv.end(), {"-n", std::to_string(cpus)});
    for (size_t i = 0; i < plan.args.size(); ++i) {
      bool farm_word = false;
      // Each recorded index covers two words, the flag and its value.
      for (size_t k : plan.farm_words) farm_word |= (i == k || i == k + 1);
      if (!farm_word) argv.push_back(plan.args[i]);
    }
    return argv;
  }
  const trasko_settings &s = plan.settings;
  auto option = [&](const char *flag, const std::optional<std::string> &value) {
    if (value) argv.insert(argv.end(), {flag, *value});
  };
  option("-f", s.input_format);
  option("-t", s.output_format);
  option("-V", s.video_mode);
  option("-C", s.tiff_compression);
  option("-q", s.jpeg_quality);
  option("-W", s.graph_dir);
  option("-P", s.project_dir);
  option("-layer", s.exr_layer);
  if (s.colour_from) argv.insert(argv.end(), {"-cs", *s.colour_from, *s.colour_to});
  option("-display", s.display);
  option("-view", s.view);
  option("-ocio", s.ocio_config);
  if (s.silent) argv.push_back("-s");
  if (s.verbose) argv.push_back("-v");
  if (s.map_mode) argv.push_back("-m");
  std::string in, out;
  // Both lists are built in step, so the nth input frame meets the nth output frame, as in "-r 1,2
  // -R 11,12".
  for (const frame_item &f : frames) {
    in += (in.empty() ? "" : ",") + sequence_number(f.frame);
    out += (out.empty() ? "" : ",") + sequence_number(f.out_frame);
  }
  argv.insert(argv.end(), {"-r", in, "-R", out, plan.input, plan.output});
  return argv;
}

// A directory part in the image name counts too: with cwd "/w", no "-rd" and image "shots/a", the
// result is "/w/./shots".
std::string output_directory(const work_plan &plan, const std::string &cwd) {
  if (plan.kind == work_kind::convert) {
    std::string dir = directory_of(absolute(plan.output, cwd));
    return dir.empty() ? cwd : dir;
  }
  std::string dir = absolute(plan.render_dir.empty() ? "." : plan.render_dir, cwd);
  if (std::string sub = directory_of(plan.image); !sub.empty()) dir += "/" + sub;
  return dir;
}
