// Input reading for pelk: regular files are mapped; pipes, devices and FIFOs are read within a bound.
#include "input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pelk {

namespace {
std::string &name_of_input() {
  static std::string name = "stdin";
  return name;
}
}  // namespace

const std::string &input_name() {
  return name_of_input();
}

void set_input_name(const std::string &name) {
  name_of_input() = name;
}

namespace {

constexpr size_t probe_bytes = 4096;  // enough for every reader's recognition
constexpr size_t piece = size_t(1) << 20;

struct stream_filler {
  const read_some &source;
  std::vector<uint8_t> &out;
  std::string &problem;
  bool ended = false;

  // Reads until the buffer holds `target` bytes or the input ends; false on a read error.
  bool fill(uint64_t target) {
    while (out.size() < target && !ended) {
      size_t at = out.size(), want = size_t(std::min<uint64_t>(target - at, piece));
      out.resize(at + want);
      ssize_t n = source(out.data() + at, want);
      out.resize(at + size_t(n > 0 ? n : 0));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problem = std::strerror(errno);
        return false;
      }
      if (n == 0) ended = true;
    }
    return true;
  }
};

uint64_t saturating_sum(uint64_t a, uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

bool read_bounded(const read_some &source, const std::string &hint, const limits &lim,
                  std::vector<uint8_t> &out, const reader_entry *&reader, std::string &problem) {
  out.clear();
  reader = nullptr;
  stream_filler in{source, out, problem};
  if (!in.fill(probe_bytes)) return false;
  if (out.empty()) {
    problem = "empty input";
    return false;
  }
  reader = recognise(out, hint);
  if (!reader) {
    problem = "unknown image format";
    return false;
  }
  for (;;) {
    uint64_t need;
    try {
      need = reader->need(out);
    } catch (const bad_input &) {
      // The header goes on past what was read: read more of it, up to the bound for what precedes a picture;
      // beyond that, or at the end of the input, the decoder gives the precise complaint.
      if (in.ended || out.size() >= lim.header_bytes) break;
      if (!in.fill(std::min<uint64_t>(out.size() * 2, lim.header_bytes))) return false;
      continue;
    }
    if (!in.fill(std::min(saturating_sum(need, lim.input_allowance), lim.max_input))) return false;
    break;
  }
  out.shrink_to_fit();
  return true;
}

input_bytes::~input_bytes() {
  release();
}

void input_bytes::release() {
  if (map_) munmap(const_cast<uint8_t *>(map_), map_size_);
  map_ = nullptr;
  map_size_ = skip_ = 0;
  copy_ = {};
}

bool input_bytes::load(const std::string &file, const std::string &hint, const limits &lim,
                       std::string &problem) {
  release();
  reader_ = nullptr;
  int fd = file.empty() ? 0 : open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    problem = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool ok = true;
  if (fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
    ok = false;
  } else if (S_ISDIR(st.st_mode)) {
    problem = "is a directory";
    ok = false;
  } else if (S_ISREG(st.st_mode)) {
    off_t at = lseek(fd, 0, SEEK_CUR);
    skip_ = at > 0 && at <= st.st_size ? size_t(at) : 0;
    if (st.st_size > off_t(skip_)) {
      void *p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p == MAP_FAILED) {
        problem = std::strerror(errno);
        ok = false;
      } else {
        map_ = static_cast<const uint8_t *>(p);
        map_size_ = size_t(st.st_size);
      }
    }
    if (ok && bytes().empty()) {
      problem = "empty input";
      ok = false;
    }
    if (ok && !(reader_ = recognise(bytes(), hint))) {
      problem = "unknown image format";
      ok = false;
    }
  } else {
    ok = read_bounded([fd](uint8_t *b, size_t n) { return read(fd, b, n); }, hint, lim, copy_, reader_,
                      problem);
  }
  if (fd) close(fd);
  return ok;
}

}  // namespace pelk
