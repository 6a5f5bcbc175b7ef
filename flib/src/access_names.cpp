// Names of image sequences: frame-number substitution with arithmetic, number text, splitting, extension
// test.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "flib/access.h"
#include "flib/error.h"
#include "flib/expr.h"
#include "flib/stream.h"

namespace {

bool starts_nocase(std::string_view name, std::string_view head) {
  return name.size() >= head.size() && strncasecmp(name.data(), head.data(), head.size()) == 0;
}

// Standard streams and descriptors name no file of a sequence.
bool is_stream_name(std::string_view name) {
  for (std::string_view n : {"stdin", "stdout", "stderr"})
    if (name.size() == n.size() && starts_nocase(name, n)) return true;
  return starts_nocase(name, "fd:");
}

// A value as a C int, as a conversion to int would give it, held within range.
int whole(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  if (value <= -2147483648.0) return -2147483647 - 1;
  return int(value);
}

// Widths come from names, so the text is sized for them rather than for a fixed buffer.
template <typename T>
std::string printed(const char *format, int width, T value) {
  int n = std::snprintf(nullptr, 0, format, width, value);
  if (n <= 0) return "";
  std::string out(size_t(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, width, value);
  out.resize(size_t(n));
  return out;
}

// Evaluates the arithmetic around a frame; nothing when the text does not evaluate. A failing text must not
// leave its error current: callers judge later failures by the current error.
std::optional<double> evaluate(const std::string &text) {
  int saved = fl_get_error();
  float value = 0;
  int e = fl_expr_eval(text.c_str(), &value);
  fl_set_error(saved);
  if (e != 0) return std::nullopt;
  return value;
}

// Reads a printf conversion %d, %0Nd, %Nd or %.Nf (N: one or two digits) at text[at], a '%'. Returns the
// characters used, 0 when there is none.
size_t printf_conversion(std::string_view text, size_t at, float frame, std::string &out) {
  size_t i = at + 1;
  auto digits = [&](int &value) {
    size_t n = 0;
    value = 0;
    while (i < text.size() && n < 3 && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i++] - '0');
      ++n;
    }
    return n;
  };
  int number = 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    size_t n = digits(number);
    if (n == 0 || n > 2 || i >= text.size() || text[i] != 'f') return 0;
    out += printed("%.*f", number, double(frame));
    return i + 1 - at;
  }
  bool zero = i < text.size() && text[i] == '0';
  if (zero) ++i;
  size_t n = digits(number);
  if (n > 2 || i >= text.size() || text[i] != 'd') return 0;
  out += printed(zero ? "%0*d" : "%*d", number, whole(frame));
  return i + 1 - at;
}

std::string printf_name(std::string_view name, float frame) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    if (name[i] == '%') {
      if (i + 1 < name.size() && name[i + 1] == '%') {  // a literal percent sign stays as written
        out += "%%";
        i += 2;
        continue;
      }
      if (size_t used = printf_conversion(name, i, frame, out)) {
        i += used;
        continue;
      }
    }
    out += name[i++];
  }
  return out;
}

int store(char *buffer, size_t size, const std::string &text) {
  if (text.size() + 1 > size) return fl_set_error(FL_BAD_NAME);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

// '.' followed by the word and then the end, ',' or '.', anywhere in the name.
bool extension_in(std::string_view name, std::string_view word) {
  for (size_t at = name.find('.'); at != std::string_view::npos; at = name.find('.', at + 1)) {
    if (name.compare(at + 1, word.size(), word) != 0) continue;
    size_t after = at + 1 + word.size();
    if (after == name.size() || name[after] == ',' || name[after] == '.') return true;
  }
  return false;
}

bool numeric_dot(std::string_view t, size_t at) {
  auto digit = [&](size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
  return t[at] == '.' && (digit(at + 1) || (at + 1 < t.size() && t[at + 1] == ',') ||
                          (at + 1 < t.size() && t[at + 1] == '-' && digit(at + 2)));
}

// A name built from a pattern keeps the pattern's form: a plain path never turns into a standard stream,
// descriptor, pipe or memory name through the number put into it (it would stay a path with "./" ahead).
std::string keep_form(std::string_view pattern, std::string built) {
  if (fl_form_of_name(std::string(pattern).c_str()) != fl_name_form::plain) return built;
  if (fl_form_of_name(built.c_str()) == fl_name_form::plain || built.empty() || built[0] == '/') return built;
  return "./" + built;
}

}  // namespace

std::string fl_number_string(double value) {
  std::string text = printed("%.*f", 4, value);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (!text.empty() && text.front() == '.') text.insert(0, "0");
  return text;
}

int fl_format_number(char *buffer, size_t size, double value) {
  if (!buffer) return fl_set_error(FL_BAD_CALL);
  return store(buffer, size, fl_number_string(value));
}

std::string fl_frame_string(const char *name_text, float frame) {
  if (!name_text) return "";
  std::string_view name = name_text;
  if (is_stream_name(name)) return std::string(name);

  size_t marker = name.rfind('#');
  size_t run = 1;
  int width = 4;
  if (marker == std::string_view::npos) {
    marker = name.rfind('@');
    if (marker == std::string_view::npos) return keep_form(name, printf_name(name, frame));
    while (marker > 0 && name[marker - 1] == '@') {
      --marker;
      ++run;
    }
    width = run > 1 ? int(run) : 0;
  }
  std::string_view prefix = name.substr(0, marker);
  std::string_view suffix = name.substr(marker + run);

  // The arithmetic runs from the prefix's last '.' to the suffix's first separator. A '.' inside a
  // directory part starts none: my.dir/in.#.rgb must keep its directory.
  size_t dot = prefix.rfind('.');
  size_t slash = prefix.find_last_of("/\\");
  if (dot != std::string_view::npos && slash != std::string_view::npos && slash > dot)
    dot = std::string_view::npos;
  std::string_view head = dot == std::string_view::npos ? std::string_view() : prefix.substr(dot + 1);
  std::string_view kept = dot == std::string_view::npos ? prefix : prefix.substr(0, dot + 1);
  size_t stop = suffix.find_first_of(".\\/\"'");
  if (stop == std::string_view::npos) stop = suffix.size();
  std::string_view tail = suffix.substr(0, stop);

  double value = frame;
  // A marker is a frame only where the text around it is arithmetic: in mail@home.tga or a folder
  // user@host/ it is part of the name, which is then used as typed.
  if (!head.empty() || !tail.empty()) {
    std::optional<double> v =
        evaluate(std::string(head) + printed("%.*f", 6, double(frame)) + std::string(tail));
    if (!v) return std::string(name);
    value = *v;
  }
  std::string shown = width > 0 ? printed("%0*d", width, whole(value)) : fl_number_string(value);
  return keep_form(name, std::string(kept) + shown + std::string(suffix.substr(stop)));
}

int fl_frame_name(char *buffer, size_t size, const char *name, float frame) {
  if (!buffer || !name) return fl_set_error(FL_BAD_CALL);
  return store(buffer, size, fl_frame_string(name, frame));
}

void fl_split_name(const char *name_text, std::string *base, std::string *extension, std::string *frame) {
  if (base) base->clear();
  if (extension) extension->clear();
  if (frame) frame->clear();
  if (!name_text) return;
  std::string_view name = name_text;
  size_t last_dir = name.find_last_of("/\\");
  std::string_view t = last_dir == std::string_view::npos ? name : name.substr(last_dir + 1);

  size_t first_numeric = std::string_view::npos;
  for (size_t i = 0; i < t.size(); ++i)
    if (numeric_dot(t, i)) {
      first_numeric = i;
      break;
    }

  // From the end: every trailing numeric part, then one other part, which is the extension.
  size_t end = t.size();
  for (;;) {
    size_t dot = t.rfind('.', end == 0 ? 0 : end - 1);
    if (end == 0 || dot == std::string_view::npos || !numeric_dot(t, dot)) break;
    end = dot;
  }
  size_t ext_dot = std::string_view::npos;
  if (end > 0) {
    size_t dot = t.rfind('.', end - 1);
    if (dot != std::string_view::npos && !numeric_dot(t, dot)) ext_dot = dot;
  }
  if (extension && ext_dot != std::string_view::npos) *extension = t.substr(ext_dot + 1, end - ext_dot - 1);

  size_t cut = ext_dot != std::string_view::npos ? ext_dot : end;
  if (first_numeric < cut) cut = first_numeric;
  if (base) *base = t.substr(0, cut);
  if (frame && first_numeric != std::string_view::npos) {
    size_t from = first_numeric + 1;
    size_t to = (ext_dot != std::string_view::npos && ext_dot > first_numeric) ? ext_dot : t.size();
    *frame = t.substr(from, to - from);
  }
}

int fl_has_extension(const char *name, const char *word) {
  if (!name || !word) return 0;
  if (name[0] == '|' || std::strncmp(name, "pipe:", 5) == 0) return 0;
  return extension_in(name, word) ? 1 : 0;
}
