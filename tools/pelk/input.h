// Reading the whole input of pelk (a named file or standard input) into memory.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pelk {

// The bytes of one input: a regular file is mapped, anything else (pipes, terminals) is read to its end.
class input_bytes {
 public:
  input_bytes() = default;
  input_bytes(const input_bytes &) = delete;
  input_bytes &operator=(const input_bytes &) = delete;
  ~input_bytes();

  // False with a message when the input cannot be read; the name is empty for standard input.
  bool load(const std::string &file, std::string &problem);
  std::span<const uint8_t> bytes() const { return map_ ? std::span<const uint8_t>(map_, map_size_) : copy_; }
  void release();

 private:
  const uint8_t *map_ = nullptr;
  size_t map_size_ = 0;
  std::vector<uint8_t> copy_;
};

}  // namespace pelk
