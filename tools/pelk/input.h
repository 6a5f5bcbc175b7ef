// Reading the input of pelk (a named file or standard input): files are mapped, streams are read within the
// bound that their format's header declares.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "readers.h"

namespace pelk {

// Reads like read(2): the bytes delivered, 0 at the end, -1 with errno on failure.
using read_some = std::function<ssize_t(uint8_t *, size_t)>;

// Reads a stream that is not a regular file: the first bytes choose the reader (an unknown format is refused
// before anything more is read), then no more is read than the picture declared in the header can need in
// that format, plus the allowance of the limits. False with a message when the input cannot be used.
bool read_bounded(const read_some &source, const std::string &hint, const limits &lim,
                  std::vector<uint8_t> &out, const reader_entry *&reader, std::string &problem);

// The name of the input as messages show it ("stdin" for standard input); readers whose libraries name the
// file in their own messages take it from here.
const std::string &input_name();
void set_input_name(const std::string &name);

// The bytes of one input and the reader that recognised them.
class input_bytes {
 public:
  input_bytes() = default;
  input_bytes(const input_bytes &) = delete;
  input_bytes &operator=(const input_bytes &) = delete;
  ~input_bytes();

  // False with a message when the input cannot be read or is of no known format; the file name is empty for
  // standard input.
  bool load(const std::string &file, const std::string &hint, const limits &lim, std::string &problem);
  std::span<const uint8_t> bytes() const {
    return map_ ? std::span<const uint8_t>(map_ + skip_, map_size_ - skip_) : copy_;
  }
  const reader_entry *reader() const { return reader_; }
  void release();

 private:
  const uint8_t *map_ = nullptr;
  size_t map_size_ = 0;
  size_t skip_ = 0;  // a standard input handed on part-read starts where it was left
  std::vector<uint8_t> copy_;
  const reader_entry *reader_ = nullptr;
};

}  // namespace pelk
