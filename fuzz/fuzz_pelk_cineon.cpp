// Fuzz target: pelk's cineon reader on arbitrary bytes.
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return pelk::fuzz_one_reader(pelk::read_cineon, pelk::need_cineon, data, size);
}
