// Frame names of animations (#, @ and period forms) and the detection of numbered files for a name.
#include "frame_names.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <vector>

#include "flib/access.h"

namespace {

constexpr size_t MAX_NUMBERS = 4095;
constexpr size_t MAX_LINE = 4095;

std::string padded_number(int frame, int width) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%0*d", std::min(width, 40), frame);
  return buf;
}

// Entries of a directory, sorted like a listing; read directly so that no shell ever sees a name.
std::vector<std::string> list_directory(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return names;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (n.size() > MAX_LINE) n.resize(MAX_LINE);
    names.push_back(std::move(n));
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Where the file's own name begins: frame marks in a directory part ("take #2/") are part of the folder.
static size_t own_name_start(const std::string &name) {
  size_t cut = name.find_last_of("/\\");
  return cut == std::string::npos ? 0 : cut + 1;
}

std::string frame_file_name(const std::string &pattern, int frame, int width, bool pad) {
  size_t own = own_name_start(pattern);
  for (char mark : {'#', '@'}) {
    size_t first = pattern.find(mark, own);
    if (first == std::string::npos) continue;
    size_t last = pattern.rfind(mark);
    int w = width ? width : (mark == '#' ? 4 : 0);
    return pattern.substr(0, first) + padded_number(frame, w) + pattern.substr(last + 1);
  }
  int w = width ? width : (pad ? 4 : 0);
  return pattern + "." + padded_number(frame, w);
}

std::string library_frame_name(const std::string &pattern, int frame) {
  size_t own = own_name_start(pattern);
  return pattern.substr(0, own) + fl_frame_string(pattern.substr(own).c_str(), float(frame));
}

detected_sequence detect_sequence(const std::string &name, const std::array<std::string, 6> &search_dirs,
                                  int known_width) {
  detected_sequence seq;
  seq.width = known_width;
  size_t cut = name.rfind('/');
  if (cut == std::string::npos) cut = name.rfind('\\');
  std::string dir_part = cut == std::string::npos ? std::string() : name.substr(0, cut);
  std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  if (cut == 0) dir_part = "/";
  // A name that holds a frame mark of its own cannot take one for the extension: its files stay plain.
  bool may_mark = base.find_first_of("#@") == std::string::npos;
  for (size_t i = 0; i < 5; i++) {
    const std::string &prefix = search_dirs[i];
    std::string dir = prefix.empty() ? dir_part : prefix + (dir_part.empty() ? "" : "/" + dir_part);
    struct numbered {
      long long number;
      std::string digits, extension;
    };
    std::vector<numbered> found;
    for (const std::string &entry : list_directory(dir)) {
      if (found.size() >= MAX_NUMBERS) break;
      if (entry.compare(0, base.size(), base) != 0) continue;
      // Only names with a number after the base count: a stray file must not add a frame 0.
      size_t p = base.size(), q = p;
      while (q < entry.size() && std::isdigit(uint8_t(entry[q]))) q++;
      if (q == p) continue;
      std::string extension = entry.substr(q);
      if (!extension.empty() && !may_mark) continue;
      found.push_back(
          {std::min<long long>(std::stoll(entry.substr(p, std::min<size_t>(q - p, 12))), 0x7fffffff),
           entry.substr(p, q - p), extension});
    }
    if (found.empty()) continue;
    std::sort(found.begin(), found.end(), [](const numbered &a, const numbered &b) {
      return a.number != b.number ? a.number < b.number : a.extension < b.extension;
    });
    // The extension with the most numbered files is the sequence; a stray file of another kind beside it
    // must not make a one-frame animation. On a tie the lowest number's extension wins.
    std::map<std::string, size_t> counts;
    for (const numbered &n : found) counts[n.extension]++;
    std::string extension = found.front().extension;
    for (const numbered &n : found)
      if (counts[n.extension] > counts[extension]) extension = n.extension;
    seq.extension = extension;
    seq.left_out = int(found.size() - counts[extension]);
    std::vector<int> numbers;
    int width = seq.width;
    for (const numbered &n : found) {
      if (n.extension != extension) continue;
      if (numbers.empty() && width == 0 && n.digits[0] == '0') width = int(n.digits.size());
      numbers.push_back(int(n.number));
    }
    seq.found = true;
    seq.width = width;
    seq.start = numbers.front();
    seq.end = numbers.back();
    seq.step = numbers.size() > 1 && numbers[1] - numbers[0] >= 1 ? numbers[1] - numbers[0] : 1;
    std::string stem = name.substr(0, name.size() - 1);
    // '#' pads to the width found; '@' writes the number as it is when no padding was seen.
    seq.pattern = extension.empty() ? stem : name + (width ? "#" : "@") + extension;
    return seq;
  }
  return seq;
}
