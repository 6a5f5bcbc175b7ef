// Fuzz target: the field assembler's analysis of a chosen file name, the frame names and the preview of the
// sequence it makes, with the files that "exist" chosen by the input.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "sequence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  // First byte: which of the first eight frame indexes exist; second: output or input; then the name.
  const uint8_t existing = data[0];
  const bool output = (data[1] & 1) != 0;
  const std::string name(reinterpret_cast<const char *>(data + 2), size - 2);
  CSequence probe;
  probe.is_output = output;
  std::set<std::string> files;
  probe.analyse_name(name, [](const std::string &) { return false; });
  for (int i = 0; i < 8; i++)
    if (existing & (1u << i)) files.insert(probe.frame_name(i + 1));
  CSequence s;
  s.is_output = output;
  s.analyse_name(name, [&](const std::string &n) { return files.count(n) > 0; });
  // A name is the first frame of the sequence made from it, whatever characters it holds.
  if (name.find('#') == std::string::npos && s.frame_name(0) != name) __builtin_trap();
  if (s.increment < 1 || s.increment > 9 || (s.end != 0 && s.end < s.start)) __builtin_trap();
  for (int64_t i : {int64_t(-1), int64_t(1), int64_t(2), int64_t(8), int64_t(1) << 40}) (void)s.frame_name(i);
  (void)s.preview();
  return 0;
}
