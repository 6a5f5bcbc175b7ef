// Fuzz target: sequence names as users type them (frame notations, arithmetic, printf forms, splitting).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "flib/access.h"

// Input: 4 bytes of frame number (a float as it lies in memory), then the name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  float frame;
  std::memcpy(&frame, data, 4);
  std::string name(reinterpret_cast<const char *>(data + 4), size - 4);
  name = name.c_str();  // names are C texts: they end at the first zero

  std::string made = fl_frame_string(name.c_str(), frame);
  // Arithmetic may count or draw random numbers, so a second substitution need not agree with the first.
  char small[16];
  fl_frame_name(small, sizeof small, name.c_str(), frame);
  char number[64];
  fl_format_number(number, sizeof number, frame);
  std::string base, extension, frame_part;
  fl_split_name(made.c_str(), &base, &extension, &frame_part);
  fl_has_extension(name.c_str(), extension.c_str());
  return 0;
}
