// Fuzz target: pelk's lff reader on arbitrary bytes.
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return pelk::fuzz_one_reader(pelk::read_lff, pelk::need_lff, data, size);
}
