// Helpers for the pelk tests: building small files byte by byte and decoding them through a named reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "readers.h"

namespace pelk_test {

// A file under construction: appends, and writes at fixed offsets (growing with zeros as needed).
struct file_bytes {
  std::vector<uint8_t> v;
  file_bytes &u8(std::initializer_list<int> bytes) {
    for (int b : bytes) v.push_back(uint8_t(b));
    return *this;
  }
  file_bytes &text(const std::string &s) {
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  file_bytes &zeros(size_t n) {
    v.insert(v.end(), n, 0);
    return *this;
  }
  void grow(size_t n) {
    if (v.size() < n) v.resize(n, 0);
  }
  file_bytes &be16_at(size_t at, uint16_t x) {
    grow(at + 2);
    v[at] = uint8_t(x >> 8), v[at + 1] = uint8_t(x);
    return *this;
  }
  file_bytes &be32_at(size_t at, uint32_t x) {
    be16_at(at, uint16_t(x >> 16));
    return be16_at(at + 2, uint16_t(x));
  }
  file_bytes &le16_at(size_t at, uint16_t x) {
    grow(at + 2);
    v[at] = uint8_t(x), v[at + 1] = uint8_t(x >> 8);
    return *this;
  }
  file_bytes &le32_at(size_t at, uint32_t x) {
    le16_at(at, uint16_t(x));
    return le16_at(at + 2, uint16_t(x >> 16));
  }
  file_bytes &text_at(size_t at, const std::string &s) {
    grow(at + s.size());
    std::copy(s.begin(), s.end(), v.begin() + ptrdiff_t(at));
    return *this;
  }
};

inline pelk::picture decode(const std::string &word, const std::vector<uint8_t> &bytes,
                            const pelk::limits &lim = {}) {
  const pelk::reader_entry *r = pelk::reader_by_word(word);
  if (!r) throw std::runtime_error("no reader " + word);
  return r->read(bytes, lim);
}

// The complaint a reader makes about the bytes, or "accepted" when it decodes them.
inline std::string refusal(const std::string &word, const std::vector<uint8_t> &bytes,
                           const pelk::limits &lim = {}) {
  try {
    decode(word, bytes, lim);
    return "accepted";
  } catch (const pelk::bad_input &e) {
    return e.what();
  }
}

// The bytes of a file in the fixtures folder (empty when it cannot be read).
inline std::vector<uint8_t> fixture_bytes(const std::string &name) {
  std::vector<uint8_t> bytes;
  if (FILE *f = std::fopen((std::string(FL_FIXTURES) + "/" + name).c_str(), "rb")) {
    for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(ch));
    std::fclose(f);
  }
  return bytes;
}

// All samples of a picture, top row first, as numbers.
inline std::vector<unsigned> samples(const pelk::picture &p) {
  std::vector<unsigned> out;
  for (uint32_t y = 0; y < p.height; y++)
    for (size_t i = 0; i < size_t(p.width) * p.channels(); i++)
      out.push_back(p.bytes == 1 ? p.row(y)[i] : reinterpret_cast<const uint16_t *>(p.row(y))[i]);
  return out;
}

}  // namespace pelk_test
