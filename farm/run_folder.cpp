// The run folder's files: key=value records and tab-separated tables, written through temporary names.
#include "run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "flib/staging.h"

namespace {

// Turns a run into text files in its folder and back: fields in run.txt, chunks and frames in
// chunks.txt, arguments under argv, exit statuses under exit and Slurm jobs in jobs.txt. Each
// loader undoes what its saver wrote, with escape_field and unescape_field keeping tabs and line
// ends inside a value from breaking a line. Files are replaced whole through write_file_atomic,
// except jobs.txt, which grows by appended lines. A run's id is not stored but taken from its
// folder's name. make_run_folder must come before any save, as it makes the subfolders that the
// other functions write into.
std::vector<std::string> split(const std::string &line, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(sep, start);
    // Empty parts are kept, so columns hold their place: "a", two tabs and "b" give three parts.
    // Text that ends in the separator gives an empty last part.
    parts.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Makes the missing parents first, by calling itself on the path up to the last slash. A path that
// exists but is not a directory fails.
bool make_dirs(const std::string &path) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(path.substr(0, slash))) return false;
  // EEXIST counts as success because another process may make the same folder between the stat and
  // the mkdir.
  return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

bool is_dir(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Frame labels in file names: the characters a frame number has.
std::string name_safe(const std::string &label) {
  std::string s;
  // Anything else becomes '_', so "1/2" gives "1_2" and a slash cannot start a new folder in the
  // path. The cast is needed because isalnum is undefined for negative char values.
  for (char c : label) s += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
  return s;
}

}  // namespace

// The backslash is doubled too, so a real tab and the two characters backslash and t stay
// different after a round trip.
std::string escape_field(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::string unescape_field(std::string_view text) {
  // Most of the work in large tables is on text without escapes, which is copied as it is.
  if (text.find('\\') == std::string_view::npos) return std::string(text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept.
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    // Any other letter stands for itself, which is also how a doubled backslash becomes one.
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

bool write_file_atomic(const std::string &path, const std::string &text, std::string &error) {
  // The run folder's records need no sync: a crash loses at most the latest record, which is written again.
  if (fl_write_staged(path, text, false)) return true;
  error = "cannot write " + path + ": " + std::strerror(errno);
  return false;
}

// If the file cannot be opened, text keeps what it held before; if a read fails midway, it holds
// the part read so far. Callers that ignore the result must therefore pass an empty string.
bool read_file(const std::string &path, std::string &text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  text.clear();
  // The size is only a hint to avoid regrowth. The loop reads to the end, so a file that grows
  // meanwhile is still read on.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) text.reserve(size_t(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // A signal can interrupt the read before any data came; that is no error, and it is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, size_t(n));
  }
  close(fd);
  return true;
}

// A missing key and an empty value look the same to the caller.
std::string run_record::field(const std::string &key) const {
  auto it = fields.find(key);
  return it == fields.end() ? "" : it->second;
}

// The fallback serves only a missing or empty field. Text that does not start with a number gives
// 0, not the fallback.
int run_record::number(const std::string &key, int fallback) const {
  std::string v = field(key);
  if (v.empty()) return fallback;
  return std::atoi(v.c_str());
}

const chunk_row *find_chunk(const run_record &run, int index) {
  // Chunk 5 is expected at position 4, and its index is compared before it is used. A table with
  // gaps or in another order falls through to the search below.
  if (index >= 1 && size_t(index) <= run.chunks.size() && run.chunks[size_t(index) - 1].index == index)
    return &run.chunks[size_t(index) - 1];
  for (const chunk_row &c : run.chunks)
    if (c.index == index) return &c;
  return nullptr;
}

chunk_row *find_chunk(run_record &run, int index) {
  // Casting const away is allowed here because the run passed in is not const itself.
  return const_cast<chunk_row *>(find_chunk(static_cast<const run_record &>(run), index));
}

std::string runs_root() {
  // A variable that is set but empty counts as not set, for HOME as well.
  if (const char *r = std::getenv("KOVAFARM_RUNS"); r && *r) return r;
  const char *home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.kovafarm/runs";
}

std::string make_run_folder(const std::string &base, std::string &id, std::string &error) {
  std::string root = runs_root();
  if (!make_dirs(root)) {
    error = "cannot make the runs folder " + root + ": " + std::strerror(errno);
    return "";
  }
  // mkdir is itself the test for a free name, so two submissions at once cannot get the same
  // folder. With shot-1 and shot-2 present the next is shot-3; a number freed by a removed run is
  // used again.
  for (int n = 1; n < 100000; ++n) {
    std::string candidate = base + "-" + std::to_string(n);
    std::string dir = root + "/" + candidate;
    if (mkdir(dir.c_str(), 0777) == 0) {
      id = candidate;
      for (const char *sub : {"/exit", "/argv", "/logs", "/slurm"}) mkdir((dir + sub).c_str(), 0777);
      return dir;
    }
    // Only a taken name is worth another number; a full disk or missing permission would fail for
    // each of them.
    if (errno != EEXIST) {
      error = "cannot make the run folder " + dir + ": " + std::strerror(errno);
      return "";
    }
  }
  error = "too many runs named " + base + " in " + root;
  return "";
}

// Tries the target as a path if it has a slash, then as a run's name, then as a job id. A run
// whose name is all digits therefore wins over a job with that number.
std::string find_run(const std::string &target) {
  if (target.find('/') != std::string::npos)
    return is_dir(target) && access((target + "/run.txt").c_str(), R_OK) == 0 ? target : "";
  std::string root = runs_root();
  // Both dot names are directories under the root as well and would pass as runs.
  if (target != "." && target != ".." && is_dir(root + "/" + target)) return root + "/" + target;
  // A Slurm job id of one of the runs (an array task's "123_4" names its array 123).
  std::string job = target.substr(0, target.find('_'));
  // Anything but digits cannot be a job id, so the search through the folders is spared.
  if (job.empty() || job.find_first_not_of("0123456789") != std::string::npos) return "";
  DIR *d = opendir(root.c_str());
  if (!d) return "";
  std::string found;
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string text;
    if (!read_file(root + "/" + e->d_name + "/jobs.txt", text)) continue;
    for (const std::string &line : split(text, '\n')) {
      // The id is the second word of both kinds of line, "array ID ..." and "check ID".
      std::vector<std::string> parts = split(line, ' ');
      if (parts.size() >= 2 && parts[1] == job) found = root + "/" + e->d_name;
    }
  }
  closedir(d);
  return found;
}

// Keys are written unescaped, so they must hold no '=' and no line end. The two files are replaced
// one after the other, not together; if run.txt fails, the chunk table is not touched.
bool save_run(const run_record &run, std::string &error) {
  std::string text;
  for (const auto &[key, value] : run.fields) text += key + "=" + escape_field(value) + "\n";
  return write_file_atomic(run.dir + "/run.txt", text, error) && save_chunks(run, error);
}

bool save_chunks(const run_record &run, std::string &error) {
  // One line per chunk: index, tries, then each frame as label and (for conversions) output name.
  std::string text;
  for (const chunk_row &c : run.chunks) {
    text += std::to_string(c.index) + "\t" + std::to_string(c.tries);
    // Four columns a frame, in the order load_run reads them: frame, output frame, label, output
    // name. An empty output name still gets its tab.
    for (const frame_item &f : c.frames) {
      char numbers[96];
      // 17 significant digits bring a double back exactly, so frame numbers can be compared for
      // equality after loading.
      std::snprintf(numbers, sizeof numbers, "%.17g\t%.17g", f.frame, f.out_frame);
      text += "\t" + std::string(numbers) + "\t" + escape_field(f.label) + "\t" + escape_field(f.output);
    }
    text += "\n";
  }
  return write_file_atomic(run.dir + "/chunks.txt", text, error);
}

// More tries than retries and requeues can give a chunk.
constexpr long max_tries = 1000;

bool load_run(const std::string &folder, run_record &run, std::string &error) {
  const std::string dir = folder;  // may be run.dir itself
  // This also empties run.dir, and with it folder when the two are the same string; from here on
  // only the copy may be used. When loading fails, run keeps whatever was read up to then.
  run = run_record{};
  run.dir = dir;
  run.id = dir.substr(dir.rfind('/') + 1);
  std::string text;
  if (!read_file(dir + "/run.txt", text)) return error = "no run in " + dir, false;
  for (const std::string &line : split(text, '\n')) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) run.fields[line.substr(0, eq)] = unescape_field(line.substr(eq + 1));
  }
  if (!read_file(dir + "/chunks.txt", text))
    return error = "the run " + run.id + " has no chunk table", false;
  // Read in place: a run of a million frames has a table of tens of megabytes.
  std::vector<std::string_view> parts;
  std::string damaged;
  // One chunk per line, so the vector does not have to move its chunks while it grows.
  run.chunks.reserve(size_t(std::count(text.begin(), text.end(), '\n')));
  for_each_line_view(text, [&](std::string_view line) {
    // The vector keeps its storage from line to line. Its views point into text, which must stay
    // unchanged until the loop is over.
    parts.clear();
    for (size_t start = 0;;) {
      size_t end = line.find('\t', start);
      parts.push_back(
          line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    // for_each_line_view cannot be stopped early, so after the first damaged line the others are
    // passed over here.
    if (parts.size() < 2 || !damaged.empty()) return;
    chunk_row c;
    const long index = std::strtol(std::string(parts[0]).c_str(), nullptr, 10);
    const long tries = std::strtol(std::string(parts[1]).c_str(), nullptr, 10);
    // Numbers no run of ours writes: the table was damaged, and looking at its tries would take for ever.
    if (index < 1 || index > 100000000 || tries < 0 || tries > max_tries) {
      damaged = std::string(line.substr(0, std::min<size_t>(line.size(), 40)));
      return;
    }
    c.index = int(index);
    c.tries = int(tries);
    // The first two columns are index and tries: a line of 10 columns has (10 - 2) / 4 = 2 frames.
    c.frames.reserve((parts.size() - 2) / 4);
    char number[64];
    // strtod needs a terminating zero, which a view into the table lacks. The number is copied to
    // a small buffer, cut at 63 characters.
    auto to_number = [&](std::string_view v) {
      size_t n = std::min(v.size(), sizeof number - 1);
      std::memcpy(number, v.data(), n);
      number[n] = '\0';
      return std::strtod(number, nullptr);
    };
    // With 10 columns k takes 2 and 6. An incomplete group at the end of the line is left out.
    for (size_t k = 2; k + 3 < parts.size(); k += 4) {
      frame_item f;
      f.frame = to_number(parts[k]);
      f.out_frame = to_number(parts[k + 1]);
      f.label = unescape_field(parts[k + 2]);
      f.output = unescape_field(parts[k + 3]);
      c.frames.push_back(std::move(f));
    }
    run.chunks.push_back(std::move(c));
  });
  if (!damaged.empty())
    return error = "the chunk table of run " + run.id + " is damaged (at \"" + escape_field(damaged) + "\")",
           false;
  return true;
}

namespace {

// One argument per line; a line end inside an argument is escaped and does not split it.
bool save_argv_file(const std::string &path, const std::vector<std::string> &argv, std::string &error) {
  std::string text;
  for (const std::string &a : argv) text += escape_field(a) + "\n";
  return write_file_atomic(path, text, error);
}

}  // namespace

bool save_chunk_argv(const run_record &run, int chunk, const std::vector<std::string> &argv,
                     std::string &error) {
  return save_argv_file(run.dir + "/argv/chunk-" + std::to_string(chunk), argv, error);
}

// Stored beside the chunk's own file, which stays as it was: chunk 3, try 2 goes to
// argv/chunk-3.try2.
bool save_retry_argv(const run_record &run, int chunk, int attempt, const std::vector<std::string> &argv,
                     std::string &error) {
  return save_argv_file(run.dir + "/argv/chunk-" + std::to_string(chunk) + ".try" + std::to_string(attempt),
                        argv, error);
}

bool save_movie_argv(const run_record &run, const std::vector<std::string> &argv, std::string &error) {
  return save_argv_file(run.dir + "/argv/movie", argv, error);
}

// A run without a movie command gives an empty vector.
std::vector<std::string> load_movie_argv(const run_record &run) {
  std::string text;
  std::vector<std::string> argv;
  if (!read_file(run.dir + "/argv/movie", text)) return argv;
  for (const std::string &line : split(text, '\n'))
    if (!line.empty()) argv.push_back(unescape_field(line));
  return argv;
}

std::vector<std::string> load_chunk_argv(const run_record &run, int chunk, int attempt) {
  std::string text;
  std::vector<std::string> argv;
  const std::string base = run.dir + "/argv/chunk-" + std::to_string(chunk);
  // The try's own file comes first and the chunk's is the fallback, so a retry needs a file only
  // when its arguments differ. If neither can be read, the result is empty.
  if (!(attempt > 0 && read_file(base + ".try" + std::to_string(attempt), text)) && !read_file(base, text))
    return argv;
  for (const std::string &line : split(text, '\n'))
    if (!line.empty()) argv.push_back(unescape_field(line));
  return argv;
}

// Chunk 7 of shot-1 with frames 10 to 19, on try 2, logs to shot-1.chunk0007.frames10-19.try2.log.
// A single frame gives just its label, and a chunk without frames gives "none".
std::string chunk_log_path(const run_record &run, const chunk_row &chunk, int attempt) {
  std::string logs = run.field("logs");
  if (logs.empty()) logs = run.dir + "/logs";
  std::string frames = chunk.frames.empty()
                           ? "none"
                           : name_safe(chunk.frames.front().label) +
                                 (chunk.frames.size() > 1 ? "-" + name_safe(chunk.frames.back().label) : "");
  char index[32];
  std::snprintf(index, sizeof index, "%04d", chunk.index);
  return logs + "/" + run.id + ".chunk" + index + ".frames" + frames + ".try" + std::to_string(attempt) +
         ".log";
}

// A failed write is not reported; read_exit_record then returns -1, as for a try that has not
// ended.
void write_exit_record(const run_record &run, int chunk, int attempt, int status) {
  std::string error;
  write_file_atomic(run.dir + "/exit/chunk-" + std::to_string(chunk) + ".try" + std::to_string(attempt),
                    std::to_string(status) + "\n", error);
}

int read_exit_record(const run_record &run, int chunk, int attempt) {
  std::string text;
  if (!read_file(run.dir + "/exit/chunk-" + std::to_string(chunk) + ".try" + std::to_string(attempt), text) ||
      text.empty())
    return -1;
  return std::atoi(text.c_str());
}

void append_job(const run_record &run, const std::string &line) {
  // O_APPEND puts each write at the current end of the file, so earlier job lines are kept.
  int fd = open((run.dir + "/jobs.txt").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Line and line end go out in one write, so that another writer's line does not fall between
  // them.
  std::string text = line + "\n";
  ssize_t n = write(fd, text.data(), text.size());
  (void)n;
  close(fd);
}

// A missing jobs.txt reads as no jobs.
std::vector<std::string> job_lines(const run_record &run) {
  std::string text;
  std::vector<std::string> lines;
  if (!read_file(run.dir + "/jobs.txt", text)) return lines;
  for (const std::string &line : split(text, '\n'))
    if (!line.empty()) lines.push_back(line);
  return lines;
}
