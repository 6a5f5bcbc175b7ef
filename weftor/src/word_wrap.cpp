// Word wrapping of the log text for a given width, with the caller's measure of a text's width.
#include "word_wrap.h"

namespace {

// Appends one paragraph (no line ends inside) as wrapped lines.
void wrap_paragraph(const std::string &para, int width,
                    const std::function<int(const std::string &)> &measure, std::vector<std::string> *lines) {
  std::string line;
  size_t at = 0;
  while (at < para.size()) {
    const size_t space = para.find(' ', at);
    const size_t word_end = space == std::string::npos ? para.size() : space;
    std::string word = para.substr(at, word_end - at);
    at = space == std::string::npos ? para.size() : space + 1;
    const std::string joined = line.empty() ? word : line + " " + word;
    if (measure(joined) <= width) {
      line = joined;
      continue;
    }
    if (!line.empty()) lines->push_back(line);
    line.clear();
    // A word wider than the line is cut where it must be.
    while (!word.empty() && measure(word) > width) {
      size_t n = 1;
      while (n < word.size() && measure(word.substr(0, n + 1)) <= width) n++;
      lines->push_back(word.substr(0, n));
      word.erase(0, n);
    }
    line = word;
  }
  lines->push_back(line);
}

}  // namespace

std::vector<std::string> word_wrap(const std::string &text, int width,
                                   const std::function<int(const std::string &)> &measure) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    wrap_paragraph(text.substr(at, nl - at), width, measure, &lines);
    at = nl + 1;
  }
  return lines;
}
