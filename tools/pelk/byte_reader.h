// A bounds-checked cursor over input bytes: every read past the end is a "truncated" complaint.
#pragma once

#include <cstdint>
#include <span>

#include "flib/bytes.h"
#include "picture.h"

namespace pelk {

// Parses binary fields front to back: the fixed-width readers go through take(), which checks the
// length before it moves, while skip() relies on the check in seek(). The position therefore never
// exceeds the size, and remaining() cannot wrap. The bytes are borrowed, so they must outlive the
// reader and the pointers take() returns.
class byte_reader {
 public:
  explicit byte_reader(std::span<const uint8_t> data) : data_(data) {}

  size_t pos() const { return pos_; }
  size_t size() const { return data_.size(); }
  size_t remaining() const { return data_.size() - pos_; }
  bool at_end() const { return pos_ >= data_.size(); }

  // The size itself is a valid target, which leaves the cursor at the end.
  void seek(uint64_t pos) {
    if (pos > data_.size())
      throw bad_input(format_text("offset %llu lies past the end of the file", (unsigned long long)pos));
    pos_ = size_t(pos);
  }
  void skip(uint64_t n) { seek(pos_ + n); }

  const uint8_t *take(size_t n) {
    // Comparing with what remains avoids a sum that could overflow.
    if (n > remaining()) truncated();
    const uint8_t *p = data_.data() + pos_;
    pos_ += n;
    return p;
  }
  uint8_t u8() { return *take(1); }
  uint16_t be16() { return fl_get_be16(take(2)); }
  uint32_t be32() { return fl_get_be32(take(4)); }
  uint16_t le16() { return fl_get_le16(take(2)); }
  uint32_t le32() { return fl_get_le32(take(4)); }

  [[noreturn]] void truncated() const {
    throw bad_input(format_text("file truncated (at byte %zu of %zu)", pos_, data_.size()));
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

}  // namespace pelk
