// Shared body of the pelk fuzz targets: one reader fed arbitrary bytes must either decode or refuse.
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers.h"

namespace pelk {

inline int fuzz_one_reader(decoder read, const uint8_t *data, size_t size) {
  limits lim;
  lim.max_bytes = 16u << 20;  // keeps hostile headers within the fuzzer's memory limit
  lim.library_bytes = 16u << 20;
  try {
    read(bytes_in(data, size), lim);
  } catch (const bad_input &) {
  }
  return 0;
}

}  // namespace pelk
