// Fuzz helper: an input's bytes as a program's argument vector, words split at NUL bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct fuzz_argv {
  std::vector<std::string> words;
  std::vector<char *> argv;  // into words, ended by a null pointer as a program receives it

  fuzz_argv(const char *program, const uint8_t *data, size_t size) : words{program} {
    std::string word;
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == 0) {
        words.push_back(word);
        word.clear();
      } else {
        word += char(data[i]);
      }
    }
    words.push_back(word);
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
  }
  fuzz_argv(const fuzz_argv &) = delete;  // argv points into this object's words
  fuzz_argv &operator=(const fuzz_argv &) = delete;

  int argc() const { return int(words.size()); }
};
