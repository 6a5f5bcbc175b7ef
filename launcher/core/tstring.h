// Texts of the application core: Tstring with the core's "^1s" formatting, text arrays, numbered messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class Tstring {
 public:
  Tstring() = default;
  Tstring(const char *text) : fText(text ? text : "") {}
  Tstring(std::string text) : fText(std::move(text)) {}
  Tstring(std::string_view text) : fText(text) {}

  const char *asChar() const { return fText.c_str(); }
  const std::string &str() const { return fText; }
  std::string &str() { return fText; }
  bool isEmpty() const { return fText.empty(); }
  size_t length() const { return fText.size(); }
  Tstring &operator+=(const Tstring &more) {
    fText += more.fText;
    return *this;
  }
  friend Tstring operator+(Tstring a, const Tstring &b) { return a += b; }
  bool operator==(const Tstring &) const = default;
  auto operator<=>(const Tstring &) const = default;

  // Replaces "^<n>s" by the n-th text argument and "^<n>d" by the n-th one as it stands (a number already
  // turned into text); "^^" is a caret. Unknown or missing references are left as they are.
  Tstring format(const std::vector<std::string> &args) const;
  template <typename... A>
  Tstring format(const A &...args) const {
    return format(std::vector<std::string>{to_text(args)...});
  }

 private:
  static std::string to_text(const std::string &s) { return s; }
  static std::string to_text(const char *s) { return s ? s : ""; }
  static std::string to_text(const Tstring &s) { return s.fText; }
  static std::string to_text(int v) { return std::to_string(v); }
  static std::string to_text(double v);
  std::string fText;
};

using TstringArray = std::vector<Tstring>;

// A text taken from the core's table of numbered messages.
class TstringIdNumber : public Tstring {
 public:
  explicit TstringIdNumber(int id);
};

// The text of message id from the core's table; an unknown number gives "(message <id>)".
const char *coreMessageText(int id);
