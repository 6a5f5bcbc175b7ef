// Byte sources of the container reader: a descriptor (file, pipe, device) or a block of memory.
#pragma once

#include <cstddef>
#include <cstdint>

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

class fd_input : public reader_input {
 public:
  explicit fd_input(int fd) : fd_(fd) {}
  size_t read_some(void *buf, size_t n) override;
  bool seek_forward(int64_t n) override;
  kind_t kind() const override;

 private:
  int fd_;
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
