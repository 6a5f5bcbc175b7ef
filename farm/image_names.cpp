// The naming report: read, asked of kovabatch, and turned into paths with the renderer's image_path.
#include "image_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "child_process.h"
#include "run_folder.h"

namespace {

// Obtains a render's naming rules and applies them to frames. ask_render_naming has kovabatch
// write a report to a temporary file and returns both the text and its parsed form; run_naming
// parses the copy stored in a run's folder. Both go through parse_render_naming, so a report is
// checked the same way each time. frame_images then combines the parsed settings with each camera
// and layer key to give the paths of one frame.
bool read_number(const std::string &text, double &out) {
  if (text.empty() || text.size() > 40) return false;
  char *end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // strtod also accepts "inf" and "nan", which are no use as frame numbers or padding, so only
  // finite values pass.
  if (*end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool read_flag(const std::string &text, bool &out) {
  if (text != "0" && text != "1") return false;
  out = text == "1";
  return true;
}

}  // namespace

// Reads entries by their stated length, so a value may itself hold newlines. For "image
// 5\nshot1\n" the head ends at 7, the value is the 5 bytes from 8, the closing newline is at 13
// and the next entry starts at 14.
bool parse_render_naming(const std::string &text, render_naming &naming, std::string &error) {
  naming = render_naming{};
  krender::render_settings &s = naming.settings;
  size_t at = 0;
  bool have_extension = false;
  while (at < text.size()) {
    size_t line_end = text.find('\n', at);
    if (line_end == std::string::npos) return error = "the naming report is cut short", false;
    const std::string head = text.substr(at, line_end - at);
    // The space and at most ten digits may follow the key. Digits are checked by hand because
    // strtoul would also accept a sign or leading blanks.
    const size_t space = head.find(' ');
    if (space == std::string::npos || space + 1 >= head.size() || head.size() - space > 11 ||
        head.find_first_not_of("0123456789", space + 1) != std::string::npos)
      return error = "the naming report has a damaged line", false;
    const std::string key = head.substr(0, space);
    const size_t length = std::strtoul(head.c_str() + space + 1, nullptr, 10);
    // The length is compared with what remains, not added first, so a huge one cannot wrap around.
    // The value's closing newline must be there as well, which exposes a wrong length.
    if (length > text.size() - line_end - 1 || line_end + 1 + length >= text.size() ||
        text[line_end + 1 + length] != '\n')
      return error = "the naming report is cut short", false;
    const std::string value = text.substr(line_end + 1, length);
    at = line_end + 2 + length;
    double number = 0;
    bool flag = false;
    bool ok = true;
    if (key == "directory") {
      s.render_directory = value;
    } else if (key == "image") {
      s.image = value;
    } else if (key == "scene_name") {
      s.scene_name = value;
    } else if (key == "kova_extension") {
      ok = read_flag(value, s.kova_extension);
    } else if (key == "kova_format") {
      ok = read_flag(value, s.kova_format);
    } else if (key == "render_subdirs") {
      ok = read_flag(value, s.render_subdirs);
    } else if (key == "padding") {
      ok = read_number(value, number) && number >= 0 && number <= 32;
      s.padding = int(number);
    } else if (key == "start_frame" || key == "end_frame" || key == "by_frame") {
      ok = read_number(value, number);
      (key == "start_frame" ? s.start_frame : key == "end_frame" ? s.end_frame : s.by_frame) = number;
    } else if (key == "start_extension" || key == "by_extension") {
      ok = read_number(value, number);
      (key == "start_extension" ? s.start_extension : s.by_extension) = number;
    } else if (key == "extension") {
      naming.extension = value;
      have_extension = true;
    } else if (key == "camera") {
      // Each camera entry opens a new key, and the several_cameras and layer entries after it fill
      // in that latest key, so their order in the report matters. Repeating a camera adds a key,
      // where repeated settings overwrite. Frame and index stay 0 until frame_images sets them.
      naming.keys.push_back({value, false, "", 0, 0});
    } else if (key == "several_cameras") {
      ok = !naming.keys.empty() && read_flag(value, flag);
      if (ok) naming.keys.back().several_cameras = flag;
    } else if (key == "layer") {
      ok = !naming.keys.empty();
      if (ok) naming.keys.back().layer = value;
    }  // other keys belong to later reports: left alone
    if (!ok) return error = "the naming report has a bad " + key, false;
  }
  // An empty extension is accepted, but its entry must be present, hence the separate flag.
  if (!have_extension || naming.keys.empty()) return error = "the naming report names no image", false;
  return true;
}

bool ask_render_naming(const std::string &kovabatch, const std::vector<std::string> &render_args,
                       render_naming &naming, std::string &text, std::string &error) {
  const char *tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kovafarm-naming.XXXXXX";
  // mkostemp writes the final name over the X's, so it needs a writable, zero-terminated buffer.
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return error = std::string("cannot make a temporary file: ") + std::strerror(errno), false;
  // Only the name is needed from here on: kovabatch receives it through the environment and opens
  // the file itself.
  close(fd);
  std::vector<std::string> argv{kovabatch, "-render"};
  argv.insert(argv.end(), render_args.begin(), render_args.end());
  captured_run r = run_captured(argv, 300, {"KOVA_RENDER_PLAN=" + std::string(name.data())});
  bool read = read_file(name.data(), text);
  // The file is removed before the outcome is judged, so failed runs leave none behind.
  unlink(name.data());
  // A status of 0 is not enough: an empty report also counts as failure.
  if (!r.started || r.timed_out || r.status != 0 || !read || text.empty()) {
    std::string why = !r.started ? r.error : r.timed_out ? "kovabatch did not answer within 300 s" : r.err;
    while (!why.empty() && why.back() == '\n') why.pop_back();
    error = why.empty() ? "kovabatch ended with status " + std::to_string(r.status) : why;
    return false;
  }
  return parse_render_naming(text, naming, error);
}

// The length counts bytes and leaves out the closing newline: key "padding" with value "4" gives
// "padding 1\n4\n".
std::string naming_entry(const std::string &key, const std::string &value) {
  return key + " " + std::to_string(value.size()) + "\n" + value + "\n";
}

bool run_naming(const run_record &run, render_naming &naming, std::string &error) {
  std::string text;
  if (!read_file(run.dir + "/naming.txt", text)) return error = "the run has no naming report", false;
  return parse_render_naming(text, naming, error);
}

std::vector<std::string> frame_images(const render_naming &naming, const std::string &cwd, double frame,
                                      size_t index) {
  std::vector<std::string> paths;
  // The key is copied on purpose, so that setting the frame leaves the shared naming unchanged.
  // Paths come back in the order of the keys, one for each.
  for (krender::image_key key : naming.keys) {
    key.frame = frame;
    key.frame_index = int(index);
    std::string path = krender::image_path(naming.settings, key, naming.extension.c_str());
    // A relative path is joined to cwd with exactly one slash: "/proj" and "img/a" give
    // "/proj/img/a", and a cwd of "/" gets no second slash. An empty path stays empty.
    if (!path.empty() && path[0] != '/') path = cwd + (cwd.empty() || cwd.back() == '/' ? "" : "/") + path;
    paths.push_back(std::move(path));
  }
  return paths;
}
