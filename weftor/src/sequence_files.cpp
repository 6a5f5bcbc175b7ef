// The files of a sequence that are in its folder: found by listing the folder, never by guessing names.
#include "sequence_files.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <string>

std::optional<int32_t> last_frame_on_disk(const CSequence &s) {
  const size_t hash = s.pattern.find('#');
  const size_t slash = s.pattern.find_last_of('/');
  if (hash == std::string::npos || s.pattern.find('#', hash + 1) != std::string::npos) return std::nullopt;
  if (slash != std::string::npos && slash > hash) return std::nullopt;
  // Only ascending sequences go on, and a positive increment also keeps the remainder taken below
  // from dividing by 0.
  if (s.increment <= 0 || (s.end > 0 && s.end < s.start)) return std::nullopt;
  const size_t base_at = slash == std::string::npos ? 0 : slash + 1;
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : s.pattern.substr(0, slash);
  const std::string prefix = s.pattern.substr(base_at, hash - base_at), suffix = s.pattern.substr(hash + 1);
  DIR *d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<int32_t> last;
  // With the end cleared, frame_name can also make names for frames past the end found so far.
  CSequence unbounded = s;
  unbounded.end = 0;
  while (const dirent *e = ::readdir(d)) {
    const std::string name = e->d_name;
    // The name must be longer than prefix and suffix together, so the two cannot overlap and at
    // least one character is left for the number.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const int64_t frame = std::strtoll(digits.c_str(), nullptr, 10);
    // With start 1 and increment 2, frame 7 is on the step and 8 is passed over.
    if (frame < s.start || frame > INT32_MAX || (frame - s.start) % s.increment != 0) continue;
    // Only the name the sequence itself makes for that frame counts (padding included).
    if (unbounded.frame_name((frame - s.start) / s.increment) != s.pattern.substr(0, base_at) + name)
      continue;
    // readdir gives names in no set order, so the highest frame is kept instead of the latest one
    // read.
    if (!last || frame > *last) last = int32_t(frame);
  }
  ::closedir(d);
  return last;
}

void analyse_name_on_disk(CSequence &s, const std::string &name) {
  s.analyse_name(name, file_exists);
  if (s.is_output) return;
  // The end is only ever raised. With files 1, 2, 3, 5 and 6 the analysis stops at 3 and the
  // listing moves the end to 6.
  if (const std::optional<int32_t> last = last_frame_on_disk(s); last && *last > s.end) s.end = *last;
}
