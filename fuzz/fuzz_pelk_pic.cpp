// Fuzz target: pelk's pic reader on arbitrary bytes.
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return pelk::fuzz_one_reader(pelk::read_pic, pelk::need_pic, data, size);
}
