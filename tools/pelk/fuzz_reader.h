// Shared body of the pelk fuzz targets: one reader fed arbitrary bytes must either decode or refuse, and the
// bounded reading of the same bytes as a stream never reads past what the recognised format's header allows.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input.h"
#include "readers.h"

namespace pelk {

inline void fuzz_bounded_stream(const uint8_t *data, size_t size, const limits &lim) {
  // The stream arrives in pieces of a few bytes, as a pipe may deliver it.
  const size_t piece = 1 + (size ? data[size - 1] % 251 : 0);
  size_t at = 0;
  read_some source = [&](uint8_t *buf, size_t n) {
    const size_t k = std::min({n, piece, size - at});
    std::memcpy(buf, data + at, k);
    at += k;
    return ssize_t(k);
  };
  std::vector<uint8_t> got;
  const reader_entry *reader = nullptr;
  std::string problem;
  if (!read_bounded(source, "", lim, got, reader, problem)) return;
  if (got.size() > size || std::memcmp(got.data(), data, got.size()) != 0) std::abort();
  uint64_t bound = lim.header_bytes;
  try {
    bound = std::min(reader->need(got) + lim.input_allowance, lim.max_input);
  } catch (const bad_input &) {
  }
  if (got.size() > std::max<uint64_t>(bound, 4096)) std::abort();  // read past the bound
  try {
    reader->read(got, lim);
  } catch (const bad_input &) {
  }
}

inline int fuzz_one_reader(decoder read, input_need need, const uint8_t *data, size_t size) {
  limits lim;
  lim.max_bytes = 16u << 20;  // keeps hostile headers within the fuzzer's memory limit
  lim.library_bytes = 16u << 20;
  lim.input_allowance = 64;
  lim.header_bytes = 8192;
  lim.max_input = 1u << 20;
  try {
    read(bytes_in(data, size), lim);
  } catch (const bad_input &) {
  }
  try {
    need(bytes_in(data, size));
  } catch (const bad_input &) {
  }
  fuzz_bounded_stream(data, size, lim);
  return 0;
}

}  // namespace pelk
