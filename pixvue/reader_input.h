// Byte sources of the container reader: a descriptor (file, pipe, device) or a block of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class reader_input {
 public:
  enum kind_t { REGULAR, SEQUENTIAL, OTHER, STATUS_FAILED };
  virtual ~reader_input() = default;
  // Some bytes, at most n; 0 at the end of the data or on a failure.
  virtual size_t read_some(void *buf, size_t n) = 0;
  // Moves n bytes forward (only asked of regular sources); false on failure.
  virtual bool seek_forward(int64_t n) = 0;
  virtual kind_t kind() const = 0;
};

// Reads through a block buffer: a file of many small tiles costs a few system calls, not two per tile.
class fd_input : public reader_input {
 public:
  explicit fd_input(int fd) : fd_(fd) {}
  size_t read_some(void *buf, size_t n) override;
  bool seek_forward(int64_t n) override;
  kind_t kind() const override;

 private:
  static constexpr size_t BLOCK = 16 * 1024;
  size_t read_fd(void *buf, size_t n);
  int fd_;
  std::unique_ptr<uint8_t[]> block_;
  size_t at_ = 0, filled_ = 0;
};

class memory_input : public reader_input {
 public:
  memory_input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  size_t read_some(void *buf, size_t n) override;
  bool seek_forward(int64_t n) override;
  kind_t kind() const override { return REGULAR; }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};
