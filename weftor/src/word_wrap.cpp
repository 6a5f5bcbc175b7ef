// Word wrapping of the log text for a given width, with the caller's measure of a text's width.
#include "word_wrap.h"

namespace {

bool continues_character(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Appends one paragraph (no line ends inside) as wrapped lines. Every line is a piece of the paragraph:
// words joined by the spaces between them, or the part of a word too wide for one line.
void wrap_paragraph(const std::string &para, int width, const text_widths &widths,
                    std::vector<std::string> *lines) {
  const std::vector<int> w = para.empty() ? std::vector<int>() : widths(para);
  auto span = [&](size_t a, size_t b) { return a == b ? 0 : w[b - 1] - (a > 0 ? w[a - 1] : 0); };
  const size_t first_line = lines->size();
  size_t line_begin = 0, line_end = 0;  // the open line; empty when line_begin == line_end
  size_t at = 0;
  while (at < para.size()) {
    const size_t space = para.find(' ', at);
    size_t word_begin = at;
    const size_t word_end = space == std::string::npos ? para.size() : space;
    at = space == std::string::npos ? para.size() : space + 1;
    const size_t joined_begin = line_end > line_begin ? line_begin : word_begin;
    if (span(joined_begin, word_end) <= width) {
      line_begin = joined_begin, line_end = word_end;
      continue;
    }
    if (line_end > line_begin) lines->push_back(para.substr(line_begin, line_end - line_begin));
    // A word wider than the line is cut where it must be, between characters, at least one per line.
    while (word_begin < word_end && span(word_begin, word_end) > width) {
      size_t cut = word_begin + 1;
      while (cut < word_end && continues_character(para[cut])) cut++;
      for (size_t next = cut; next < word_end;) {
        next++;
        while (next < word_end && continues_character(para[next])) next++;
        if (span(word_begin, next) > width) break;
        cut = next;
      }
      lines->push_back(para.substr(word_begin, cut - word_begin));
      word_begin = cut;
    }
    line_begin = word_begin, line_end = word_end;
  }
  // The open line, unless the paragraph ended with a cut piece; an empty paragraph is an empty line.
  if (line_end > line_begin || lines->size() == first_line)
    lines->push_back(para.substr(line_begin, line_end - line_begin));
}

// Wraps the paragraphs of text[from, to) onto `lines`.
void wrap_range(const std::string &text, size_t from, size_t to, int width, const text_widths &widths,
                std::vector<std::string> *lines) {
  size_t at = from;
  while (at < to) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos || nl > to) nl = to;
    wrap_paragraph(text.substr(at, nl - at), width, widths, lines);
    at = nl + 1;
  }
}

}  // namespace

std::vector<std::string> word_wrap(const std::string &text, int width, const text_widths &widths) {
  std::vector<std::string> lines;
  wrap_range(text, 0, text.size(), width, widths, &lines);
  return lines;
}

const std::vector<std::string> &log_wrapper::update(const std::string &text, unsigned generation, int width,
                                                    const text_widths &widths) {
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
    wrap_range(text, wrapped_, complete, width, widths, &lines_);
    wrapped_ = complete;
    complete_lines_ = lines_.size();
  }
  wrap_range(text, wrapped_, text.size(), width, widths, &lines_);
  return lines_;
}
