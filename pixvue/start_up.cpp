// Start-up of the viewer: settings from the command line, then each file argument loaded and shown.
#include "start_up.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "colour_view.h"
#include "entropy.h"
#include "frame_names.h"
#include "help_texts.h"
#include "loader.h"
#include "menus.h"
#include "movie_frames.h"
#include "options.h"
#include "playback.h"
#include "reader_codes.h"
#include "view_keys.h"
#include "viewer_state.h"

namespace {

// Runs the viewer from its arguments to its exit status. Options are parsed into the shared state
// pv and settled before anything is loaded; then test mode, an empty window, standard input or the
// list of file words takes over. For a list, work_through turns a word into a frame range, a movie
// or a single image, prepare_file normalises pv, and load gets the name while the range travels in
// pv. Some settings are put back after each file so that they do not leak into the next. The
// counts gathered on the way help decide the exit status.
struct run_counts {
  int files = 0;
  int errors = 0;
};

// The settings one file may change and the next file gets back.
struct per_file_settings {
  int magnification, shrink;
  float memory_factor;
  bool load_z, animation;
  static per_file_settings save() {
    return {pv.magnification, pv.shrink, pv.memory_factor, pv.load_z, pv.animation};
  }
  // The animation flag is left alone here; work_through clears it itself after a file.
  void restore() const {
    pv.magnification = magnification;
    pv.shrink = shrink;
    pv.memory_factor = memory_factor;
    pv.load_z = load_z;
  }
};

void show_refusal(const std::string &text) {
  if (display_available())
    message_box("PixVue", text.c_str());
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

void single_frame() {
  // A range of one frame, so a range left by an earlier file or the options does not apply to a
  // single image.
  pv.start = pv.end = pv.step = pv.current_frame = 1;
}

// Settings of a file about to load: animation range checks or single image defaults.
void prepare_file() {
  if (pv.animation) {
    if (!pv.force_z) pv.load_z = false;
    // Afterwards start <= end and step >= 1: a range of 10 to 1 step -3 plays as 1 to 10 step 3,
    // beginning at frame 1. A step of 0 becomes 1.
    if (pv.end < pv.start) std::swap(pv.start, pv.end);
    if (pv.step < 0) pv.step = -pv.step;
    if (pv.step < 1) pv.step = 1;
    pv.current_frame = pv.start;
  } else {
    single_frame();
    // In sequence mode the memory factor and largest sizes carry over from file to file.
    if (!pv.sequence_mode) {
      pv.memory_factor = 0.9f;
      pv.largest_width = pv.largest_height = 0;
    }
  }
  if (!pv.sequence_mode) pv.fresh_setup = true;
}

// A movie plays as an animation of its own frames (1 the first) at its own rate, unless -r gave one. False,
// having said why, when it cannot be opened.
bool movie_as_animation(const std::string &name) {
  // The first search directory with a readable file of this name wins; an absolute name, or one
  // found in none of them, is tried as given.
  std::string found = name;
  for (const std::string &dir : pv.search_dirs)
    if (!dir.empty() && name[0] != '/' && access((dir + "/" + name).c_str(), R_OK) == 0) {
      found = dir + "/" + name;
      break;
    }
  fl_movie::facts f;
  std::string why;
  if (!movie_facts_of(found, f, why)) {
    std::fprintf(stderr, "%s : %s\n", base_name(name.c_str()), why.c_str());
    return false;
  }
  pv.animation = true;
  pv.single_file = true;
  pv.movie = true;
  pv.start = 1;
  // The 64-bit count is clamped before it is narrowed to int; a count of 0 still gives one frame.
  pv.end = int(std::clamp<int64_t>(f.frames, 1, frame_reach));
  pv.step = 1;
  // Rounded to whole frames per second, at least 1: 30000/1001 is about 29.97 and gives 30.
  if (!pv.rate_given) pv.play_rate = pv.reset_rate = std::max(1, int(std::lround(double(f.rate_num) / f.rate_den)));
  if (pv.verbose)
    std::printf("Movie %s : %s %dx%d, %lld frames at %d/%d frames per second\n", name.c_str(), f.codec.c_str(),
                f.width, f.height, static_cast<long long>(f.frames), f.rate_num, f.rate_den);
  return true;
}

bool is_movie_name(const std::string &name) { return fl_movie::is_movie_name(name); }

// One pass over the file words; false when the words ran out inside an inline range.
bool work_through(const std::vector<std::string> &words, run_counts &counts, const char *program) {
  for (size_t i = 0; i < words.size(); i++) {
    // Taken before the word is interpreted, so that each way out of this pass that goes on to
    // another file can restore the same values.
    per_file_settings saved = per_file_settings::save();
    pv.file_is_new = true;
    std::string word = words[i];
    // An inline range takes its start from the same word or the next, followed by end, step and
    // name: "-n5 20 2 pic" and "-n 5 20 2 pic" mean the same.
    if (word.size() >= 2 && word[0] == '-' && (word[1] == 'n' || word[1] == 'N')) {
      pv.single_file = word[1] == 'N';
      pv.display_enabled = true;
      pv.animation = true;
      std::string start = word.substr(2);
      if (start.empty()) {
        if (++i >= words.size()) return false;
        start = words[i];
      }
      // End, step and name must still follow. For "-n5 20 2 pic" i is 0 and index 3 is the last of
      // four words, so it passes; one word fewer ends the pass.
      if (i + 3 >= words.size()) return false;
      pv.start = std::atoi(start.c_str());
      pv.end = std::atoi(words[++i].c_str());
      pv.step = std::atoi(words[++i].c_str());
      word = words[++i];
    }
    std::string name = word;
    // A trailing dot asks for a search for numbered frames. When one is found, its pattern and
    // range replace the name and any inline range; otherwise the name stays as typed.
    if (!name.empty() && name.back() == '.') {
      detected_sequence seq = detect_sequence(name, pv.search_dirs, pv.padding_width);
      if (seq.found) {
        name = seq.pattern;
        pv.start = seq.start;
        pv.end = seq.end;
        pv.step = seq.step;
        pv.padding_width = seq.width;
        pv.animation = true;
        if (pv.verbose) {
          std::string others;
          if (seq.left_out)
            others = " (" + std::to_string(seq.left_out) + " file(s) with other extensions left out)";
          std::printf("Sequence %s : frames %d to %d step %d, extension \"%s\"%s\n", word.c_str(), seq.start,
                      seq.end, seq.step, seq.extension.c_str(), others.c_str());
        }
      }
    }
    // A range already set takes precedence over movie handling. A movie that cannot be opened
    // counts as a checked file with an error, and the list goes on.
    if (!pv.animation && is_movie_name(name) && !movie_as_animation(name)) {
      counts.files++;
      counts.errors++;
      saved.restore();
      continue;
    }
    prepare_file();
    // Checked after prepare_file, which has put the ends in order and made the step positive.
    if (pv.animation && !playable_range(pv.start, pv.end, pv.step)) {
      std::fprintf(stderr, "%s : frames %d to %d cannot be played (frame numbers reach to %d)\n",
                   base_name(name.c_str()), pv.start, pv.end, frame_reach);
      counts.files++;
      counts.errors++;
      saved.restore();
      pv.animation = false;
      pv.single_file = false;
      continue;
    }
    if (pv.verbose) std::printf("File : %s\n", word.c_str());
    bool from_stdin = strcasecmp(name.c_str(), "stdin") == 0;
    if (from_stdin && pv.animation) {
      std::fprintf(stderr, "No animation in pipe mode\n");
      // Standard input falls back to a single image instead of being refused.
      pv.animation = false;
      single_frame();
    }
    counts.files++;
    if (load(from_stdin ? nullptr : name.c_str()) != 0) counts.errors++;
    saved.restore();
    // Cleared for the next word, so a range from the options or from this word applies to one
    // file.
    pv.animation = false;
    pv.single_file = false;
  }
  (void)program;
  return true;
}

}  // namespace

int pixvue_main(int argc, char **argv) {
  const char *program = argc > 0 ? argv[0] : "pixvue";
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  parsed_command_line cl = parse_options(args, pv);
  if (cl.outcome == parsed_command_line::USAGE) {
    print_usage(program);
    return 1;
  }
  if (cl.outcome == parsed_command_line::HELP) {
    print_help();
    return 0;
  }
  // Refused options are told but do not stop the run.
  for (const std::string &r : cl.refusals) show_refusal(r);
  pv.reports_failures = true;
  settle_settings(pv, cl.rate_text);
  cv = cl.colour;
  // The configuration and the names given are checked before any window, so that a word is told at once.
  if (pv.display_enabled) {
    try {
      colour_setup();
    } catch (const std::exception &e) {
      std::fprintf(stderr, "pixvue: %s\n", e.what());
      return 1;
    }
  }
  install_tools();

  run_counts counts;
  if (pv.test_mode) {
    if (pv.animation) std::fprintf(stderr, "No animation in test mode\n");
    pv.animation = false;
    single_frame();
    prepare_file();
    counts.files = 1;
    if (load(nullptr) != 0) counts.errors = 1;
  } else if (cl.files.empty()) {
    // With no file named, a terminal on standard input means there is no picture to read, so an
    // empty window opens; a pipe or redirected file is loaded as the picture.
    if (isatty(0)) {
      if (run_empty_window() != 0) {
        const char *d = std::getenv("DISPLAY");
        if (d && *d)
          std::fprintf(stderr, "pixvue: cannot open a window on display %s\n", d);
        else
          std::fprintf(stderr, "pixvue: cannot open a window: no display (DISPLAY is not set)\n");
        return 1;
      }
    } else {
      pv.sequence_mode = false;
      pv.animation = false;
      pv.memory_factor = 0.9f;
      prepare_file();
      counts.files = 1;
      if (load(nullptr) != 0) counts.errors = 1;
    }
  } else {
    bool any_shown;
    do {
      // The totals run across rounds, so the difference gives this round's result: 3 files with 2
      // errors goes round again in sequence mode, 3 with 3 stops.
      run_counts before = counts;
      if (!work_through(cl.files, counts, program)) {
        print_usage(program);
        return 1;
      }
      // Sequence mode goes round while something can be shown; a list of failures would only spin.
      any_shown = counts.errors - before.errors < counts.files - before.files;
    } while (pv.sequence_mode && any_shown);
  }
  // Runs after the main loads, and its errors affect the exit status but not the verbose count.
  int opened_errors = load_pending_opens();
  wait_for_entropy_windows();
  if (pv.verbose) std::fprintf(stderr, "%d file(s) checked, %d error(s)\n", counts.files, counts.errors);
  // A file that could not be shown, or a frame that failed while its file was shown, is a failed run.
  return counts.errors > 0 || opened_errors > 0 || pv.failed_loads > 0 ? 1 : 0;
}
