// Parsing pelk's command lines: the forms its callers use, and nothing else.
#include "command_line.h"

#include "readers.h"

namespace pelk {

// Turns the argument words into an invocation in two steps: parse_command_line() takes out -v and
// -layer wherever they stand, then parse_words() matches the remaining words against the accepted
// forms. A word that fits no form ends in refuse(), which leaves ok false and gives the message
// that main prints above this text.
const char usage_text[] =
    "usage: pelk -s <file> stdout    convert a file to a native image on standard output\n"
    "       pelk -s [f <ext>]        convert standard input (the extension helps to recognise it)\n"
    "       pelk -sf <ext>           the same\n"
    "       pelk -f <format>         convert standard input of that format\n"
    "       pelk <file>              convert a file to standard output\n"
    "       -v with any form         say what was read on standard error\n"
    "       -layer NAME with any form  the OpenEXR layer or view to read (NAME.R, NAME.G, ...)\n"
    "formats: png jpeg tiff gif exr tga bmp ppm rgb ost rla pic cin pxb lff yuv\n";

namespace {

invocation refuse(const std::string &why) {
  invocation inv;
  inv.problem = why;
  return inv;
}

invocation from_file(const std::string &file) {
  invocation inv;
  inv.ok = true;
  inv.file = file;
  // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
  inv.hint = file.substr(file.find_last_of('/') + 1);
  // A file simply called "png" must not pass for the format word.
  if (inv.hint.find('.') == std::string::npos) inv.hint.clear();
  return inv;
}

invocation from_hint(const std::string &text) {
  invocation inv;
  inv.ok = true;
  // "tif", ".tif" and "shot.tif" all give "tif".
  inv.hint = text.find('.') == std::string::npos ? text : text.substr(text.rfind('.') + 1);
  return inv;
}

invocation parse_words(const std::vector<std::string> &a) {
  size_t n = a.size();
  if (n == 0) return refuse("no arguments");
  // The access layer appends its hint to "-s" as "f <ext>", which reaches us as "-sf <ext>".
  if (a[0] == "-sf") return n == 2 ? from_hint(a[1]) : refuse("-sf needs one extension");
  if (a[0] == "-s") {
    if (n == 1) {
      invocation inv;
      inv.ok = true;
      return inv;
    }
    // Tested ahead of the file forms, so that "-s f tif" is a hint while "-s f stdout" still reads
    // a file named "f".
    if (n == 3 && a[1] == "f" && a[2] != "stdout") return from_hint(a[2]);
    // A lone "-" is not an option here; it goes on as a file name.
    if (!a[1].empty() && a[1][0] == '-' && a[1] != "-") return refuse("unknown option " + a[1]);
    if (n == 2 || (n == 3 && a[2] == "stdout")) return from_file(a[1]);
    return refuse("unexpected word " + a[2]);
  }
  if (a[0] == "-f") {
    if (n != 2) return refuse(n < 2 ? "-f needs a format word" : "unexpected word " + a[2]);
    if (!reader_by_word(a[1])) return refuse("unknown format " + a[1]);
    invocation inv;
    inv.ok = true;
    inv.hint = a[1];
    return inv;
  }
  if (a[0].size() > 1 && a[0][0] == '-') return refuse("unknown option " + a[0]);
  if (n == 1) return from_file(a[0]);
  return refuse("unexpected word " + a[1]);
}

}  // namespace

invocation parse_command_line(const std::vector<std::string> &words) {
  std::vector<std::string> a;
  bool verbose = false;
  std::string layer;
  for (size_t i = 0; i < words.size(); i++) {
    if (words[i] == "-v") {
      verbose = true;
    } else if (words[i] == "-layer") {
      if (i + 1 == words.size()) return refuse("-layer needs a layer name");
      // The next word is taken whatever it looks like, so "-layer -v" names a layer "-v"; of
      // several layers the last one counts.
      layer = words[++i];
    } else {
      a.push_back(words[i]);
    }
  }
  invocation inv = parse_words(a);
  inv.verbose = verbose;
  inv.layer = layer;
  return inv;
}

}  // namespace pelk
