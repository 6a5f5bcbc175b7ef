// The converter's command line: the option scanner and the settings and names it yields.
#pragma once

#include <string>
#include <vector>

#include "settings.h"

inline constexpr const char *trasko_option_letters = "hW:P:i:f:o:t:svV:C:q:r:R:n:::N:::m";

// One option letter at a time, in the converter's own manner: letters may be grouped (-sv), "/" also
// starts an option (/v) unless the word is longer than two characters (/tmp.iff is a name), and an
// argument is the rest of the word or the next word. There is no "--" end mark.
class option_scanner {
 public:
  static constexpr int end = -1;
  static constexpr int unknown = 0;
  // Options of a whole word, each with one argument word ("-cs" takes two: the driver takes the second).
  static constexpr int layer = 256;    // "-layer NAME"
  static constexpr int cs = 257;       // "-cs FROM TO"
  static constexpr int display = 258;  // "-display NAME"
  static constexpr int view = 259;     // "-view NAME"
  static constexpr int ocio = 260;     // "-ocio FILE"
  static constexpr int fps = 261;      // "-fps RATE"
  static constexpr int tc = 262;       // "-tc HH:MM:SS:FF"
  static constexpr int codec = 263;    // "-codec WORD"
  static constexpr int crf = 264;      // "-crf N"
  static constexpr int preset = 265;   // "-preset WORD"

  option_scanner(int argc, const char *const *argv, const char *letters = trasko_option_letters);
  int next();
  const char *argument() const { return argument_; }
  int index() const { return index_; }
  void skip(int words) { index_ += words; }

 private:
  int argc_;
  const char *const *argv_;
  const char *letters_;
  int index_ = 1;
  const char *position_ = nullptr;
  const char *argument_ = nullptr;
  bool took_argument_ = false;
};

enum class command_kind { convert, help, usage };

struct command_line {
  command_kind kind = command_kind::usage;
  trasko_settings settings;
  std::vector<std::string> names;  // the words after the options
};

// Scans the whole command line; -h stops the scan at once, a bad option or argument gives usage.
command_line parse_command_line(int argc, const char *const *argv);

// The three words of -n / -N as one sequence text.
std::string join_sequence_words(const char *start, const char *end, const char *step);
