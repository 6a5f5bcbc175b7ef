// Test helpers: a scratch directory per test and whole-file reads and writes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct scratch_dir {
  std::filesystem::path path;
  scratch_dir() {
    char t[] = "/tmp/fltestXXXXXX";
    path = mkdtemp(t);
  }
  ~scratch_dir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string &name) const { return (path / name).string(); }
};

inline std::vector<uint8_t> read_file(const std::string &name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string &name, const std::vector<uint8_t> &bytes) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline void write_file(const std::string &name, const std::string &text) {
  write_file(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// Bytes that do not compress to nothing: a simple generator, same for every run.
inline std::vector<uint8_t> pattern_bytes(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    v[i] = uint8_t((i / 64) ^ (seed >> 24 & 0x0F));
  }
  return v;
}
