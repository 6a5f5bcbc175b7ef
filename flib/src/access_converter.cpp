// Converter commands of the access layer: the process-wide choices, argument vectors, and starting them.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "access_internal.h"
#include "flib/access.h"
#include "flib/error.h"
#include "flib/path.h"
#include "flib/process.h"
#include "stream_internal.h"

namespace fl_access {
namespace {

// What the caller and the first conversions decided; lasts for the process.
struct choices {
  std::optional<converter> input_override;
  std::optional<std::string> output_override;
  std::string current_input;
  bool default_mark = false;  // never cleared once the default has been chosen
  unsigned options = 0;
};

choices &state() {
  static choices c;
  return c;
}

const char *const suite_programs[] = {"pelk", "trasko"};

std::vector<std::string> split_words(const std::string &text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

converter ours(std::vector<std::string> words) {
  converter c;
  c.ours = true;
  for (const std::string &w : words) c.text += (c.text.empty() ? "" : " ") + w;
  c.words = std::move(words);
  return c;
}

converter users(const std::string &text) {
  converter c;
  c.text = c.command = text;
  return c;
}

std::optional<std::string> environment(const char *name) {
  const char *v = getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// The same rule as fl_spawn: such commands are run by the shell.
bool needs_shell(const std::string &command) {
  return command.find_first_of("<>|") != std::string::npos || strncasecmp(command.c_str(), "more", 4) == 0 ||
         strncasecmp(command.c_str(), "dir", 3) == 0;
}

std::string shell_quoted(const std::string &word) {
  std::string out = "'";
  for (char ch : word) {
    if (ch == '\'')
      out += "'\\''";
    else
      out += ch;
  }
  return out + "'";
}

bool is_suite_program(const std::string &name) {
  for (const char *p : suite_programs)
    if (name == p) return true;
  return false;
}

}  // namespace

converter choose_input_converter(bool first) {
  choices &s = state();
  if (first) {
    if (s.input_override) return *s.input_override;
    if (auto v = environment("ILICVT")) return users(*v);
  }
  s.default_mark = true;
  return ours({"pelk", "-s"});
}

bool users_input_converter() {
  const choices &s = state();
  if (s.input_override) return !s.input_override->ours;
  return environment("ILICVT").has_value();
}

bool default_converter_mark() {
  return state().default_mark;
}

void set_current_input_converter(const std::string &text) {
  state().current_input = text;
}

converter output_converter() {
  choices &s = state();
  if (s.output_override) return users(*s.output_override);
  if (auto v = environment("ILOCVT")) return users(*v);
  return converter{};
}

converter output_filter(const std::string &word) {
  return ours({"trasko", "-st", word});
}

unsigned image_options() {
  return state().options;
}

void append(converter &c, const std::string &glued, const std::string &argument) {
  c.text += glued + " " + argument;
  if (c.ours) {
    if (c.words.empty()) c.words.push_back("");
    c.words.back() += glued;
  } else {
    // The argument is kept apart until the command is started, so that no shell reads it as command text.
    c.command += glued;
  }
  c.words.push_back(argument);
}

std::vector<std::string> argument_vector(const converter &c, const std::vector<std::string> &extra) {
  std::vector<std::string> argv;
  if (c.ours) {
    argv = c.words;
    if (argv.empty()) return {};
    std::string path = fl_find_program(argv[0].c_str());
    if (path.empty()) return {};
    argv[0] = path;
  } else {
    // A command of the user's own: c.words holds the arguments appended to it by this layer.
    std::vector<std::string> added = c.words;
    added.insert(added.end(), extra.begin(), extra.end());
    if (needs_shell(c.command)) {
      std::string line = c.command;
      for (const std::string &a : added) line += " " + shell_quoted(a);
      return {"/bin/sh", "-c", line};
    }
    argv = split_words(c.command);
    if (argv.empty()) return {};
    if (is_suite_program(argv[0])) {
      std::string path = fl_find_program(argv[0].c_str());
      if (!path.empty()) argv[0] = path;
    }
    argv.insert(argv.end(), added.begin(), added.end());
    return argv;
  }
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

namespace {

started outcome(fl_image *img, pid_t previous, int e) {
  if (e == 0) return started::ok;
  // The child ran, but the stream could not be set up on its output: it wrote nothing.
  if (img->child > 0 && img->child != previous) return started::no_output;
  return fl_saved_system_error() == ENOENT ? started::not_found : started::failed;
}

}  // namespace

// A child the stream already has (a pipe name, or a converter's output) is kept by the stream and
// waited for when it closes.
started start_filter(fl_image *img, const std::vector<std::string> &argv, const char *mode) {
  if (argv.empty()) return started::not_found;
  pid_t previous = img->child;
  fl_set_system_error(0);
  return outcome(img, previous, fl_filter_into(img, nullptr, &argv, mode, img->name));
}

started start_reader(fl_image *img, const std::vector<std::string> &argv) {
  if (argv.empty()) return started::not_found;
  pid_t previous = img->child;
  fl_set_system_error(0);
  return outcome(img, previous, fl_popen_into(img, nullptr, &argv, "r", img->name));
}

}  // namespace fl_access

using namespace fl_access;

void fl_set_input_converter(const char *command) {
  if (command)
    state().input_override = users(command);
  else
    state().input_override.reset();
}

void fl_set_input_format(const char *word) {
  if (word)
    state().input_override = ours({"pelk", "-f", word});
  else
    state().input_override.reset();
}

void fl_set_output_converter(const char *command) {
  if (command)
    state().output_override = command;
  else
    state().output_override.reset();
}

const char *fl_current_input_converter() {
  return state().current_input.c_str();
}

unsigned fl_image_options(unsigned bits, int on) {
  if (on)
    state().options |= bits;
  else
    state().options &= ~bits;
  return state().options;
}
