// The checks made before a run writes anything: an output name that makes one file for every frame, and
// outputs that are inputs of the same run.
#include "run_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <optional>

#include "sequence_files.h"

namespace {

// Frames are compared up to this many when the folder cannot tell where the files end.
constexpr int64_t probe_limit = 1000000;

// How many frame names the sequence gives, up to `limit`.
int64_t name_count(const CSequence &s, int64_t limit) {
  if (s.pattern.find('#') == std::string::npos) return 1;
  if (s.end > 0) {
    const int64_t inc = s.increment == 0 ? 1 : std::llabs(int64_t(s.increment));
    return std::min<int64_t>(limit, std::llabs(int64_t(s.end) - s.start) / inc + 1);
  }
  return limit;
}

// The index after the last field of the sequence that is there before the run: frames past it write nothing.
int64_t files_bound(const CSequence &s) {
  if (s.pattern.find('#') == std::string::npos) return 1;
  if (const std::optional<int32_t> last = last_frame_on_disk(s))
    return (int64_t(*last) - s.start) / (s.increment == 0 ? 1 : s.increment) + 1;
  int64_t i = 0;
  while (i < probe_limit && file_exists(s.frame_name(i))) i++;
  return std::max<int64_t>(i, 1);
}

// A name as the file system resolves its folder, so that "./a.ppm" and "a.ppm" are one name.
std::string resolved_name(const std::string &name) {
  const size_t slash = name.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  char buffer[PATH_MAX];
  if (::realpath(dir.c_str(), buffer) == nullptr) return name;
  return std::string(buffer) + "/" + (slash == std::string::npos ? name : name.substr(slash + 1));
}

}  // namespace

std::string check_run(const CSequence &odd, const CSequence &even, const CSequence &output) {
  const int64_t frames = std::min(name_count(odd, probe_limit), name_count(even, probe_limit));
  if (output.pattern.find('#') == std::string::npos && frames > 1)
    return "The output name " + output.pattern +
           " has no digits for the frame number: every frame would be written to that one file. Give the "
           "output name a frame number (frame.0001.iff) or a '#'.";

  const int64_t compared = std::min(frames, std::max(files_bound(odd), files_bound(even)));
  std::map<std::string, std::string> by_name;              // resolved input name -> input as named
  std::map<std::pair<dev_t, ino_t>, std::string> by_file;  // inputs that are there before the run
  for (int64_t i = 0; i < compared; i++) {
    for (const CSequence *s : {&odd, &even}) {
      const std::string name = s->frame_name(i);
      if (name.empty()) continue;
      by_name.emplace(resolved_name(name), name);
      struct stat st;
      if (::stat(name.c_str(), &st) == 0) by_file.emplace(std::pair(st.st_dev, st.st_ino), name);
    }
  }
  for (int64_t i = 0; i < compared; i++) {
    const std::string out = output.frame_name(i);
    if (out.empty()) continue;
    const std::string *input = nullptr;
    struct stat st;
    if (::stat(out.c_str(), &st) == 0) {
      const auto hit = by_file.find(std::pair(st.st_dev, st.st_ino));
      if (hit != by_file.end()) input = &hit->second;
    }
    if (input == nullptr) {
      const auto hit = by_name.find(resolved_name(out));
      if (hit != by_name.end()) input = &hit->second;
    }
    if (input != nullptr)
      return "The output frame " + out + " is the input field " + *input +
             " of this run: writing it would destroy that field. Nothing assembled.";
  }
  return {};
}
