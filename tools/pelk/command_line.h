// The command lines pelk accepts, parsed into what to read and how to recognise it.
#pragma once

#include <string>
#include <vector>

namespace pelk {

struct invocation {
  bool ok = false;
  std::string file;     // empty: standard input
  std::string hint;     // format word, extension hint, or the file's name (its extension counts)
  std::string problem;  // what was wrong with the command line
  bool verbose = false;  // -v anywhere: say on standard error what was read
  std::string layer;     // -layer NAME anywhere: the OpenEXR layer or view to read
};

// Accepted: "-s <file> stdout", "-s <file>", "-s", "-s f <ext>", "-f <word>", "<file>", each also with "-v"
// and "-layer NAME".
invocation parse_command_line(const std::vector<std::string> &args);

extern const char usage_text[];

}  // namespace pelk
