// A numbered file sequence: frame names, the analysis of a chosen file name, and the dialog's preview.
#include "sequence.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace {

int64_t step_of(int32_t increment) {
  return increment == 0 ? 1 : increment;
}  // never divide by 0

}  // namespace

bool CSequence::frame_number(int64_t index, int32_t *frame) const {
  const int64_t inc = step_of(increment);
  // Index -1 turns into the last index by whole steps, so an end that is off the step is not
  // reached: start 1, end 10, increment 4 gives index 2 and frame 9, while start 10, end 1 counts
  // down to 2.
  if (index == -1) index = std::llabs((int64_t(end) - start) / inc);
  const bool descending = end > 0 && end < start;
  const int64_t f = descending ? start - index * inc : start + index * inc;
  if (end > 0) {
    // With start equal to end only the start frame is inside, whichever sign the increment has.
    const bool past = start == end ? f != start : descending ? f < end : f > end;
    if (past) return false;
  }
  // The sum is done in 64 bits, so a frame above 2147483647 is refused here instead of wrapping.
  if (f < INT32_MIN || f > INT32_MAX) return false;
  *frame = int32_t(f);
  return true;
}

std::string CSequence::frame_name(int64_t index) const {
  // Without a '#' the pattern names one file: index 0 returns it, any other index, -1 included,
  // returns empty.
  if (pattern.find('#') == std::string::npos) return index == 0 ? pattern : std::string();
  int32_t frame = 0;
  if (index < -1 || index > INT32_MAX || !frame_number(index, &frame)) return {};
  char digits[48];
  // A negative width would make printf pad on the right, and 32 digits leave room for the
  // terminator. Padding 4 turns frame 7 into 0007; 12345 stays whole.
  const int width = padding < 0 ? 0 : padding > 32 ? 32 : padding;
  std::snprintf(digits, sizeof digits, "%0*d", width, frame);
  std::string name;
  for (char c : pattern) {
    if (c == '#') {
      name += digits;
    } else {
      name += c;
    }
  }
  return name;
}

void CSequence::analyse_name(const std::string &name,
                             const std::function<bool(const std::string &)> &exists) {
  const size_t dir_end = name.find_last_of("/\\") == std::string::npos ? 0 : name.find_last_of("/\\") + 1;
  // The last run of digits after the directory part; a run too long for a frame number is no number.
  size_t run_end = name.size();
  while (run_end > dir_end && !(name[run_end - 1] >= '0' && name[run_end - 1] <= '9')) run_end--;
  size_t run_begin = run_end;
  while (run_begin > dir_end && name[run_begin - 1] >= '0' && name[run_begin - 1] <= '9') run_begin--;
  const size_t run_length = run_end - run_begin;
  // Nine digits always fit in 32 bits. From a/img_0042.tif come the pattern a/img_#.tif, start 42
  // and padding 4; img_100 has no leading zero, so its padding is 0.
  if (run_length > 0 && run_length <= 9) {
    pattern = name.substr(0, run_begin) + "#" + name.substr(run_end);
    start = int32_t(std::strtol(name.substr(run_begin, run_length).c_str(), nullptr, 10));
    padding = name[run_begin] == '0' ? int32_t(run_length) : 0;
  } else {
    pattern = name;
    start = 1;
    padding = 0;
  }
  // Cleared before probing, because frame_name would stop at an end left from an earlier name.
  end = 0;
  if (is_output) return;
  increment = 1;
  // The smallest step that leads to an existing file wins: with 10, 13 and 16 present it is 3, the
  // next loop counts two files, and end becomes 16.
  for (int k = 1; k <= 9; k++) {
    const std::string candidate = frame_name(k);
    if (!candidate.empty() && exists(candidate)) {
      increment = k;
      break;
    }
  }
  int64_t found = 0;
  for (int64_t i = 1;; i++) {
    const std::string candidate = frame_name(i);
    if (candidate.empty() || !exists(candidate)) break;
    found++;
  }
  const int64_t last = int64_t(start) + found * increment;
  end = last > INT32_MAX ? INT32_MAX : int32_t(last);
}

std::string CSequence::preview() const {
  std::string text, names[4];
  int count = 0;
  for (; count < 4; count++) {
    names[count] = frame_name(count);
    if (names[count].empty()) break;
    text += names[count] + "\n";
  }
  // Frames 1 to 4 need no dots, since the last name equals the fourth; 1 to 10 show dots and then
  // 10.
  if (count == 4) {
    const std::string last = frame_name(-1);
    if (last != names[3]) {
      text += "...\n";
      if (end > 0) text += last + "\n";
    }
  }
  return text;
}

bool file_exists(const std::string &name) {
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0;
}

std::string name_after_directory(const std::string &name) {
  const size_t at = name.find_last_of("/\\");
  return at == std::string::npos ? name : name.substr(at + 1);
}
