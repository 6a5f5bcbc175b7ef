// Fuzz target: the field assembler's settings file reader, and frame names and previews of what it loads.
#include <cstddef>
#include <cstdint>

#include "settings_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sequence_set sequences;
  std::string why;
  if (!read_settings(data, size, &sequences, &why)) return 0;
  for (const CSequence &s : sequences) {
    if (s.pattern.size() > 4096) continue;  // names are built per frame; huge patterns only cost time
    for (int64_t i : {int64_t(-1), int64_t(0), int64_t(1), int64_t(7)}) (void)s.frame_name(i);
    (void)s.preview();
  }
  const std::vector<uint8_t> again = write_settings(sequences);
  sequence_set back;
  if (!read_settings(again.data(), again.size(), &back, &why) || !(back == sequences)) __builtin_trap();
  return 0;
}
