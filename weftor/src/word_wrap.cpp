// Word wrapping of the log text for a given width, with the caller's measure of a text's width.
#include "word_wrap.h"

namespace {

// The longest head of `word` (at least one character) that fits the width: found by halving, since
// measuring costs as much as the text is long.
size_t fitting_head(const std::string &word, int width, const text_measure &measure) {
  size_t fits = 1, too_long = word.size();
  while (too_long - fits > 1) {
    const size_t mid = fits + (too_long - fits) / 2;
    if (measure(word.substr(0, mid)) <= width) {
      fits = mid;
    } else {
      too_long = mid;
    }
  }
  return fits;
}

// Appends one paragraph (no line ends inside) as wrapped lines.
void wrap_paragraph(const std::string &para, int width, const text_measure &measure,
                    std::vector<std::string> *lines) {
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
      const size_t n = fitting_head(word, width, measure);
      lines->push_back(word.substr(0, n));
      word.erase(0, n);
    }
    line = word;
  }
  lines->push_back(line);
}

// Wraps the paragraphs of text[from, to) onto `lines`.
void wrap_range(const std::string &text, size_t from, size_t to, int width, const text_measure &measure,
                std::vector<std::string> *lines) {
  size_t at = from;
  while (at < to) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos || nl > to) nl = to;
    wrap_paragraph(text.substr(at, nl - at), width, measure, lines);
    at = nl + 1;
  }
}

}  // namespace

std::vector<std::string> word_wrap(const std::string &text, int width, const text_measure &measure) {
  std::vector<std::string> lines;
  wrap_range(text, 0, text.size(), width, measure, &lines);
  return lines;
}

const std::vector<std::string> &log_wrapper::update(const std::string &text, unsigned generation, int width,
                                                    const text_measure &measure) {
  if (width != width_ || generation != generation_ || text.size() < wrapped_) {
    lines_.clear();
    complete_lines_ = wrapped_ = 0;
    width_ = width;
    generation_ = generation;
  }
  lines_.resize(complete_lines_);  // the open line of the last update is wrapped again with what follows
  const size_t last_end = text.rfind('\n');
  const size_t complete = last_end == std::string::npos ? 0 : last_end + 1;
  if (complete > wrapped_) {
    wrap_range(text, wrapped_, complete, width, measure, &lines_);
    wrapped_ = complete;
    complete_lines_ = lines_.size();
  }
  wrap_range(text, wrapped_, text.size(), width, measure, &lines_);
  return lines_;
}
