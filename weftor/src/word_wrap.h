// Word wrapping of the log text for a given width, with the caller's measure of a text's width.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The widths of the heads of a text: element i is the width of its first i + 1 bytes (the bytes of one
// UTF-8 character all give the width up to the end of that character). One call measures a whole line,
// so wrapping costs as much as the text is long, whatever the number of break points tried.
using text_widths = std::function<std::vector<int>(const std::string &)>;

// Lines of `text` no wider than `width` where breaks between words allow; a word wider than the width is
// cut between characters. Line ends in the text always break.
std::vector<std::string> word_wrap(const std::string &text, int width, const text_widths &widths);

// The wrapped lines of a log that only grows during a run: each update wraps only the text added since
// the last one, so that a long run costs the same per line at its end as at its start.
class log_wrapper {
 public:
  // The lines of `text` at `width`. Everything is wrapped again when the width or the generation changes
  // (a new run clears its log and takes a new generation).
  const std::vector<std::string> &update(const std::string &text, unsigned generation, int width,
                                         const text_widths &widths);

 private:
  std::vector<std::string> lines_;
  size_t complete_lines_ = 0;  // lines of the text up to its last line end; the rest wraps the open line
  size_t wrapped_ = 0;         // bytes of the text those lines cover
  unsigned generation_ = 0;
  int width_ = -1;
};
