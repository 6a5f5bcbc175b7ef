// The converter's run: scan, choose names and sequences, convert each frame, report.
#include "driver.h"

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "colour_step.h"
#include "flib/access.h"
#include "flib/error.h"
#include "flib/expr.h"
#include "flib/movie.h"
#include "flib/path.h"
#include "flib/stream.h"
#include "formats.h"
#include "help.h"
#include "image_source.h"
#include "movie/movie_run.h"
#include "options.h"

chosen_names choose_names(const std::vector<std::string> &words, tty_test is_tty) {
  chosen_names names;
  bool input_defaulted = false, output_defaulted = false;
  switch (words.size()) {
    case 0:
      names.input = "stdin";
      names.output = "stdout";
      input_defaulted = output_defaulted = true;
      break;
    case 1:
      // A terminal on standard input means the word is what to read; otherwise the data comes in there.
      if (is_tty("stdin")) {
        names.input = words[0];
        names.output = "stdout";
        output_defaulted = true;
      } else {
        names.input = "stdin";
        names.output = words[0];
        input_defaulted = true;
      }
      break;
    case 2:
      names.input = words[0];
      names.output = words[1];
      break;
    default:
      return names;
  }
  if ((input_defaulted && is_tty("stdin")) || (output_defaulted && is_tty("stdout"))) return names;
  names.outcome =
      names.input == names.output && names.input != "-" ? names_outcome::same_name : names_outcome::ok;
  return names;
}

sequences set_up_sequences(const trasko_settings &settings, const char *frame_env) {
  std::string in_text, out_text;
  if (settings.input_sequence || settings.output_sequence) {
    in_text = settings.input_sequence ? *settings.input_sequence : *settings.output_sequence;
    out_text = settings.output_sequence ? *settings.output_sequence : *settings.input_sequence;
  } else {
    in_text = out_text = frame_env ? frame_env : "1";
  }
  sequences seq;
  for (auto [text, list] : {std::pair{&in_text, &seq.input}, std::pair{&out_text, &seq.output}}) {
    sequence_result r = parse_sequence(*text);
    if (r.error != sequence_error::none) {
      seq.error = r.error;
      seq.bad_text = *text;
      return seq;
    }
    *list = std::move(r.frames);
  }
  seq.lengths_differ = seq.input.size() != seq.output.size();
  seq.count = std::min(seq.input.size(), seq.output.size());
  return seq;
}

std::string usage_line(const char *program) {
  return std::string("Usage: ") + program + " [options] [-f fromformat] [-t toformat] [fromimg] [pelk]\n";
}

std::string summary_line(int64_t count, int64_t errors) {
  return std::to_string(count) + " image" + (count > 1 ? "s" : "") + " converted, " + std::to_string(errors) +
         " error" + (errors > 1 ? "s" : "") + "\n";
}

bool writes_standard_output(const std::string &output_name) {
  return output_name == "stdout" || output_name == "fd:1" || output_name.starts_with("|") ||
         output_name.starts_with("pipe:");
}

std::string step_name(const std::string &text, float frame) {
  if (text.starts_with("|") || text.starts_with("pipe:")) return text;
  return fl_frame_string(text.c_str(), frame);
}

namespace {

[[noreturn]] void usage_exit(const char *program) {
  std::fputs(usage_line(program).c_str(), stderr);
  fl_exit(1);
}

bool terminal(const char *name) {
  return fl_isatty(name) != 0;
}

}  // namespace

fl_image *open_step_input(const trasko_settings &settings, const char *program, colour_step *colour,
                          const step_input &in, const format_row &row) {
  const std::string &input_name = in.name;
  fl_image *input = nullptr;
  if (in.movie != nullptr) {
    std::string problem;
    input = in.movie->open_frame(std::llround(in.frame), problem);
    if (input == nullptr) {
      if (!settings.silent)
        std::fprintf(stderr, "%s : %s : %s\n", program, fl_base_name(input_name.c_str()), problem.c_str());
      return nullptr;
    }
  } else {
    input = open_input_image(input_name.c_str(), settings.input_format ? settings.input_format->c_str() : nullptr);
    if (input == nullptr) {
      if (!settings.silent) fl_report(input_name.c_str());
      return nullptr;
    }
  }
  if (settings.verbose)
    if (const std::vector<std::string> *notes = fl_image_notes(input))
      for (const std::string &note : *notes)
        std::fprintf(stderr, "%s : %s : %s\n", program, fl_base_name(input_name.c_str()), note.c_str());
  if (colour != nullptr) {
    std::string note;
    fl_image *through = colour->wrap(input, input_name, row, note);
    if (through == nullptr) {
      if (!settings.silent) {
        if (note.empty())
          fl_report(input_name.c_str());
        else
          std::fprintf(stderr, "%s : %s : %s\n", program, fl_base_name(input_name.c_str()), note.c_str());
      }
      fl_image_close(input);
      return nullptr;
    }
    if (settings.verbose)
      std::fprintf(stderr, "%s : %s : %s\n", program, fl_base_name(input_name.c_str()), note.c_str());
    input = through;  // closing it closes the input
  }
  ask_alpha_form(input, row);
  return input;
}

namespace {

// One frame: open the input, run the chosen row's writer, close the input. The output is written under a
// temporary name and only put in place when the whole step succeeded. False when anything failed.
bool convert_step(const trasko_settings &settings, const char *program, colour_step *colour,
                  const step_input &in, const std::string &output_name) {
  const std::string &input_name = in.name;
  const format_row &row = choose_format(output_name, settings.output_format);
  // A movie is written across the whole run, from its first frame's name; one appearing midway cannot be.
  if (row.writer == nullptr) {
    if (!settings.silent)
      std::fprintf(stderr, "%s : %s : a movie is written only as the whole output of a run\n", program,
                   fl_base_name(output_name.c_str()));
    return false;
  }
  fl_image *input = open_step_input(settings, program, colour, in, row);
  if (input == nullptr) return false;
  // Text that a filter program echoes must not land in image data on standard output.
  fl_expr_echo_to_stderr(writes_standard_output(output_name));
  const conversion step{settings, program, input, input_name, output_name, row};
  fl_stage_begin();
  row.writer(step);
  fl_image_close(input);
  if (fl_stage_end(!step.failed) != 0) {
    if (!settings.silent) fl_report(output_name.c_str());
    return false;
  }
  return !step.failed;
}

// True when a step's input and output are one file under different names; that step's input name is kept.
bool same_file_step(const std::string &input, const std::string &output, const sequences &seq,
                    std::string &input_name) {
  for (int64_t i = 0; i < seq.count; ++i) {
    input_name = step_name(input, seq.input.at(i));
    if (fl_image_same_file(input_name.c_str(), step_name(output, seq.output.at(i)).c_str())) return true;
  }
  return false;
}

[[noreturn]] void same_name_exit(const trasko_settings &settings, const char *program, const std::string &input) {
  if (!settings.silent)
    std::fprintf(stderr, "%s: %s is used for input and output\n", program, fl_base_name(input.c_str()));
  fl_exit(0);
}

}  // namespace

void run_trasko(int argc, char **argv) {
  const char *path = argc > 0 && argv[0] ? argv[0] : "trasko";
  const char *program = fl_base_name(path);
  fl_set_program_name(path);
  fl_catch_signals(path);
  fl_quiet_signals(1);

  const command_line line = parse_command_line(argc, argv);
  if (line.kind == command_kind::help) show_help();
  if (line.kind == command_kind::usage) usage_exit(program);
  const trasko_settings &settings = line.settings;

  const chosen_names names = choose_names(line.names, terminal);
  if (names.outcome == names_outcome::usage) usage_exit(program);
  if (names.outcome == names_outcome::same_name) same_name_exit(settings, program, names.input);
  // Memory names belong to code inside a process; from a command line they would address raw memory.
  for (const std::string *name : {&names.input, &names.output})
    if (fl_check_outside_name(name->c_str()) != 0) {
      if (!settings.silent) fl_report(name->c_str());
      fl_exit(1);
    }

  const sequences seq = set_up_sequences(settings, std::getenv("FRAME"));
  switch (seq.error) {
    case sequence_error::none:
      break;
    case sequence_error::malformed:
      usage_exit(program);
    case sequence_error::zero_step:
      std::fprintf(stderr, "%s: sequence %s has a zero step, nothing converted\n", program,
                   seq.bad_text.c_str());
      fl_exit(1);
    case sequence_error::too_long:
      std::fprintf(stderr, "%s: sequence %s has more than %lld frames, nothing converted\n", program,
                   seq.bad_text.c_str(), static_cast<long long>(max_sequence_frames));
      fl_exit(1);
  }
  if (seq.lengths_differ) std::fputs("Warning: input and output sequences have different lengths\n", stderr);
  if (settings.exr_layer) fl_set_exr_layer(settings.exr_layer->c_str());
  if (settings.graph_dir || settings.project_dir)
    fl_set_dirs(settings.graph_dir ? settings.graph_dir->c_str() : nullptr,
                settings.project_dir ? settings.project_dir->c_str() : nullptr);
  // The same file under two names (./v.iff, a link) would be cut short before it is read.
  std::string same_input;
  if (same_file_step(names.input, names.output, seq, same_input)) same_name_exit(settings, program, same_input);

  // The configuration and its names are checked once, before any frame; the transforms are kept for all.
  std::unique_ptr<colour_step> colour;
  if (settings.colour_managed()) {
    std::string problem;
    colour = std::make_unique<colour_step>(settings, program, problem);
    if (!problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", program, problem.c_str());
      fl_exit(1);
    }
  }

  // A movie input gives its frames by number, decoded by one reader for the whole run.
  std::unique_ptr<fl_movie::reader> movie;
  if (fl_movie::is_movie_name(names.input) && !names.input.starts_with("|") && !names.input.starts_with("pipe:")) {
    try {
      movie = std::make_unique<fl_movie::reader>(names.input);
    } catch (const fl_movie::bad_movie &e) {
      if (!settings.silent) std::fprintf(stderr, "%s : %s %s\n", program, fl_base_name(names.input.c_str()), e.what());
      fl_exit(1);
    }
    if (settings.verbose) {
      const fl_movie::facts &f = movie->about();
      std::fprintf(stderr, "%s : %s : %s %dx%d, %lld frames at %d/%d frames per second, %d bits\n", program,
                   fl_base_name(names.input.c_str()), f.codec.c_str(), f.width, f.height,
                   static_cast<long long>(f.frames), f.rate_num, f.rate_den, 8 * f.bytes);
    }
  }
  auto input_of = [&](int64_t i) {
    return step_input{step_name(names.input, seq.input.at(i)), movie.get(), seq.input.at(i)};
  };

  // A movie takes the whole sequence into one file.
  const format_row &first_row = choose_format(step_name(names.output, seq.output.at(0)), settings.output_format);
  if (first_row.whole_sequence)
    fl_exit(write_movie(settings, program, colour.get(), names.output, seq.count, input_of, first_row) ? 0 : 1);

  int64_t errors = 0;
  for (int64_t i = 0; i < seq.count; ++i) {
    const std::string output_name = step_name(names.output, seq.output.at(i));
    if (!convert_step(settings, program, colour.get(), input_of(i), output_name)) ++errors;
  }
  // A step that failed converted nothing.
  if (settings.verbose) std::fputs(summary_line(seq.count - errors, errors).c_str(), stderr);
  fl_exit(errors != 0 ? 1 : 0);
}
