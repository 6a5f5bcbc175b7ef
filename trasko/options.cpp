// The converter's option scanner and the settings it fills from the command line.
#include "options.h"

#include <cstring>
#include <utility>

namespace {

const std::pair<const char *, int> whole_word_options[] = {
    {"-layer", option_scanner::layer}, {"-cs", option_scanner::cs},     {"-display", option_scanner::display},
    {"-view", option_scanner::view},   {"-ocio", option_scanner::ocio},   {"-fps", option_scanner::fps},
    {"-tc", option_scanner::tc},       {"-codec", option_scanner::codec}, {"-crf", option_scanner::crf},
    {"-preset", option_scanner::preset},
};

}  // namespace

option_scanner::option_scanner(int argc, const char *const *argv, const char *letters)
    : argc_(argc), argv_(argv), letters_(letters) {}

int option_scanner::next() {
  if (index_ >= argc_) return end;
  if (position_ == nullptr || took_argument_) {
    const char *word = argv_[index_];
    if (word[0] != '-' && word[0] != '/') return end;
    if (word[0] == '/' && std::strlen(word) > 2) return end;
    // A lone "-" or "/" is a name (a file called "-", the root directory), not an empty option.
    if (word[1] == '\0') return end;
    // Options of a whole word. "-view", "-ocio", "-fps", "-tc", "-codec", "-crf" and "-preset" would
    // otherwise read as letters with an argument (-v -i ew, -f ps, -P reset ...); the others start with
    // no option letter.
    for (const auto &[text, code] : whole_word_options)
      if (std::strcmp(word, text) == 0) {
        if (index_ + 1 >= argc_) return unknown;
        argument_ = argv_[index_ + 1];
        index_ += 2;
        position_ = nullptr;
        took_argument_ = false;
        return code;
      }
    position_ = word;
    took_argument_ = false;
  }
  if (*position_ == '-' || *position_ == '/') ++position_;
  const char letter = *position_;
  const char *found = letter == '\0' || letter == ':' ? nullptr : std::strchr(letters_, letter);
  if (found == nullptr) return unknown;
  ++position_;
  if (*position_ == '\0') {
    ++index_;
    position_ = nullptr;
  }
  const bool wants_argument = found[1] == ':';
  if (wants_argument) {
    if (position_ != nullptr) {
      argument_ = position_;
      position_ = nullptr;
    } else {
      if (index_ >= argc_) return end;
      argument_ = argv_[index_];
    }
    ++index_;
  }
  took_argument_ = wants_argument;
  return letter;
}

std::string join_sequence_words(const char *start, const char *end, const char *step) {
  return std::string(start) + "-" + end + "x" + step;
}

command_line parse_command_line(int argc, const char *const *argv) {
  command_line result;
  trasko_settings &s = result.settings;
  option_scanner scan(argc, argv);
  for (;;) {
    const int letter = scan.next();
    if (letter == option_scanner::end) break;
    const char *arg = scan.argument();
    switch (letter) {
      case 'h':
        result.kind = command_kind::help;
        return result;
      case 'W':
        s.graph_dir = arg;
        break;
      case 'P':
        s.project_dir = arg;
        break;
      case 'i':
      case 'f':
        s.input_format = arg;
        break;
      case 'o':
      case 't':
        s.output_format = arg;
        break;
      case 's':
        s.silent = true;
        break;
      case 'v':
        s.verbose = true;
        break;
      case 'V':
        s.video_mode = arg;
        break;
      case 'C':
        s.tiff_compression = arg;
        break;
      case 'q':
        s.jpeg_quality = arg;
        break;
      case 'r':
        s.input_sequence = arg;
        break;
      case 'R':
        s.output_sequence = arg;
        break;
      case 'm':
        s.map_mode = true;
        break;
      case option_scanner::layer:
        s.exr_layer = arg;
        break;
      case option_scanner::cs: {
        // The destination space is the word after the source; without it the line is malformed.
        const int at = scan.index();
        if (at >= argc) return {};
        s.colour_from = arg;
        s.colour_to = argv[at];
        scan.skip(1);
        break;
      }
      case option_scanner::display:
        s.display = arg;
        break;
      case option_scanner::view:
        s.view = arg;
        break;
      case option_scanner::ocio:
        s.ocio_config = arg;
        break;
      case option_scanner::fps:
        s.fps = arg;
        break;
      case option_scanner::tc:
        s.timecode = arg;
        break;
      case option_scanner::codec:
        s.codec = arg;
        break;
      case option_scanner::crf:
        s.crf = arg;
        break;
      case option_scanner::preset:
        s.preset = arg;
        break;
      case 'n':
      case 'N': {
        // The end and step are the two words after the start; without both the line is malformed.
        const int at = scan.index();
        if (at + 1 >= argc) return {};
        (letter == 'n' ? s.input_sequence : s.output_sequence) =
            join_sequence_words(arg, argv[at], argv[at + 1]);
        scan.skip(2);
        break;
      }
      default:
        return {};
    }
  }
  if (s.silent) s.verbose = false;
  result.kind = command_kind::convert;
  for (int i = scan.index(); i < argc; ++i) result.names.emplace_back(argv[i]);
  return result;
}
