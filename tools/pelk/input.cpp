// Whole-input reading for pelk: regular files are mapped, pipes grow a buffer as they come.
#include "input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelk {

namespace {

bool read_to_end(int fd, std::vector<uint8_t> &out, std::string &problem) {
  size_t have = 0;
  for (;;) {
    if (have == out.size()) out.resize(out.empty() ? size_t(1) << 16 : out.size() * 2);
    ssize_t n = read(fd, out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      problem = std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    have += size_t(n);
  }
  out.resize(have);
  return true;
}

}  // namespace

input_bytes::~input_bytes() {
  release();
}

void input_bytes::release() {
  if (map_) munmap(const_cast<uint8_t *>(map_), map_size_);
  map_ = nullptr;
  map_size_ = 0;
  copy_ = {};
}

bool input_bytes::load(const std::string &file, std::string &problem) {
  release();
  int fd = file.empty() ? 0 : open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    problem = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = true;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    problem = "is a directory";
    ok = false;
  } else if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void *p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      map_ = static_cast<const uint8_t *>(p);
      map_size_ = size_t(st.st_size);
    } else {
      ok = read_to_end(fd, copy_, problem);
    }
  } else {
    ok = read_to_end(fd, copy_, problem);
  }
  if (fd) close(fd);
  return ok;
}

}  // namespace pelk
