// Fuzz target: the viewer's frame names of a typed pattern (marks in the file's own name only, known padding
// widths, -p) and the converter's names it falls back to.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frame_names.h"

// Input: a byte of padding width, a byte of flags (bit 0: -p), two bytes of frame number, then the pattern.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  int width = data[0] % 48;
  bool pad = data[1] & 1;
  int frame = int(int16_t(uint16_t(data[2] << 8 | data[3])));
  std::string pattern(reinterpret_cast<const char *>(data + 4), size - 4);
  pattern = pattern.c_str();  // names are C texts
  frame_file_name(pattern, frame, width, pad);
  library_frame_name(pattern, frame);
  return 0;
}
