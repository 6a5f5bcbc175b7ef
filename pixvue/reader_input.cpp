// Byte sources of the container reader: a descriptor (file, pipe, device) or a block of memory.
#include "reader_input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// Supplies bytes, moving forward, from a descriptor or a block of memory. Small descriptor reads
// are served from a block buffer, whose unread part lies between at_ and filled_. The descriptor
// itself already stands past that part, so reads and seeks must use it up first. A read may return
// less than asked.
size_t fd_input::read_fd(void *buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return size_t(got);
    // A signal that interrupts the read is no failure, so it is tried again.
    if (errno != EINTR) return 0;
  }
}

size_t fd_input::read_some(void *buf, size_t n) {
  if (at_ == filled_) {
    if (n >= BLOCK) return read_fd(buf, n);
    if (!block_) block_ = std::make_unique<uint8_t[]>(BLOCK);
    at_ = 0;
    filled_ = read_fd(block_.get(), BLOCK);
    if (filled_ == 0) return 0;
  }
  size_t k = std::min(n, filled_ - at_);
  std::memcpy(buf, block_.get() + at_, k);
  at_ += k;
  return k;
}

bool fd_input::seek_forward(int64_t n) {
  int64_t buffered = int64_t(filled_ - at_);
  if (n <= buffered) {
    at_ += size_t(n);
    return true;
  }
  at_ = filled_ = 0;
  // With 300 bytes buffered, a move of 1000 seeks the remaining 700.
  return ::lseek(fd_, off_t(n - buffered), SEEK_CUR) != off_t(-1);
}

reader_input::kind_t fd_input::kind() const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return STATUS_FAILED;
  if (S_ISREG(st.st_mode)) return REGULAR;
  if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return SEQUENTIAL;
  return OTHER;
}

size_t memory_input::read_some(void *buf, size_t n) {
  size_t k = std::min(n, size_ - pos_);
  if (k) std::memcpy(buf, data_ + pos_, k);
  pos_ += k;
  return k;
}

bool memory_input::seek_forward(int64_t n) {
  // Comparing with the remainder avoids overflow in pos_ + n.
  if (n < 0 || uint64_t(n) > size_ - pos_) {
    pos_ = size_;
    return true;  // like a file: reads past the end find nothing
  }
  pos_ += size_t(n);
  return true;
}
