// Fuzz target: pelk's exr reader on arbitrary bytes.
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return pelk::fuzz_one_reader(pelk::read_exr, pelk::need_exr, data, size);
}
