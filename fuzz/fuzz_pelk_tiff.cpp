// Fuzz target: pelk's tiff reader on arbitrary bytes.
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return pelk::fuzz_one_reader(pelk::read_tiff, pelk::need_tiff, data, size);
}
