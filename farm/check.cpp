// Frames are made when their images exist under their final names and open as images. kovabatch names its
// images itself, so a render's images are the ones its log lines name ("frame F camera C -> PATH, ...");
// a conversion's outputs follow from the sequence.
#include "check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

#include "flib/access.h"
#include "flib/image.h"
#include "output_claim.h"
#include "partial_files.h"
#include "retry.h"
#include "task_groups.h"

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool readable_image(const std::string &path) {
  if (!exists(path)) return false;
  fl_image *img = fl_image_open(path.c_str(), "r");
  if (!img) return false;
  fl_image_close(img);
  return true;
}

std::string absolute(const std::string &path, const std::string &cwd) {
  if (path.empty() || path[0] == '/') return path;
  return cwd + "/" + path;
}

// The images each frame label got in a render log, from the lines of images written or kept.
void images_in_log(const std::string &log, const std::string &cwd,
                   std::map<std::string, std::set<std::string>> &out) {
  std::string text;
  if (!read_file(log, text)) return;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.rfind("frame ", 0) != 0) continue;
    size_t camera = line.find(" camera ");
    size_t arrow = line.find(" -> ");
    size_t comma = line.rfind(", ");
    if (camera == std::string::npos || arrow == std::string::npos || comma == std::string::npos ||
        comma < arrow)
      continue;
    std::string tail = line.substr(comma + 2);
    bool written = tail == "kept" || (tail.size() > 2 && tail.compare(tail.size() - 2, 2, " s") == 0);
    if (!written || line.find(" failed: ", arrow) != std::string::npos) continue;
    out[line.substr(6, camera - 6)].insert(absolute(line.substr(arrow + 4, comma - arrow - 4), cwd));
  }
}

std::string frames_text(const std::vector<std::string> &labels) {
  if (labels.empty()) return "";
  if (labels.size() == 1) return "frame " + labels[0];
  if (labels.size() <= 6) {
    std::string s = "frames ";
    for (size_t i = 0; i < labels.size(); ++i) s += (i ? ", " : "") + labels[i];
    return s;
  }
  return "frames " + labels.front() + " to " + labels.back() + " (" + std::to_string(labels.size()) +
         " frames)";
}

// Pictures the work went without (kovabatch renders on with a warning unless -amt): each warning once, with
// the chunks that gave it and the first one's log.
std::string warnings_text(const run_verdict &verdict) {
  std::vector<std::pair<std::string, std::vector<const chunk_verdict *>>> seen;
  for (const chunk_verdict &c : verdict.chunks) {
    std::string text;
    if (c.log.empty() || !read_file(c.log, text)) continue;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      if (line.rfind("Warning: texture ", 0) != 0 && line.rfind("Warning: environment ", 0) != 0) continue;
      auto it = std::find_if(seen.begin(), seen.end(), [&](auto &w) { return w.first == line; });
      if (it == seen.end()) it = seen.insert(seen.end(), {line, {}});
      if (it->second.empty() || it->second.back() != &c) it->second.push_back(&c);
    }
  }
  std::string s;
  for (auto &[line, chunks] : seen)
    s += "  missing picture, rendered without it: " + line.substr(9) + " (" + std::to_string(chunks.size()) +
         (chunks.size() == 1 ? " chunk" : " chunks") + ", log " + chunks.front()->log + ")\n";
  return s;
}

}  // namespace

std::vector<int> run_verdict::incomplete() const {
  std::vector<int> list;
  for (const chunk_verdict &c : chunks)
    if (c.made < c.asked) list.push_back(c.index);
  return list;
}

run_verdict check_run(const run_record &run, bool deep) {
  run_verdict verdict;
  const bool render = run.field("kind") == "render";
  const std::string cwd = run.field("cwd");
  std::vector<std::string> broken;
  auto present = [&](const std::string &path) {
    if (!deep) return exists(path);
    if (readable_image(path)) return true;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) broken.push_back(path);
    return false;
  };

  // Renders: every frame has as many images as the most any frame has (cameras x layers).
  std::vector<std::map<std::string, std::set<std::string>>> images(run.chunks.size());
  size_t per_frame = 1;
  if (render)
    for (size_t k = 0; k < run.chunks.size(); ++k) {
      const chunk_row &c = run.chunks[k];
      for (int attempt = 1; attempt <= c.tries; ++attempt)
        images_in_log(chunk_log_path(run, c, attempt), cwd, images[k]);
      for (auto &[label, paths] : images[k]) per_frame = std::max(per_frame, paths.size());
    }

  for (size_t k = 0; k < run.chunks.size(); ++k) {
    const chunk_row &c = run.chunks[k];
    chunk_verdict v;
    v.index = c.index;
    v.asked = int(c.frames.size());
    v.status = c.tries > 0 ? read_exit_record(run, c.index, c.tries) : -1;
    v.ended = v.status >= 0;
    // A try submitted but never begun has no log: name the latest one that exists.
    for (int attempt = c.tries; attempt >= 1 && v.log.empty(); --attempt)
      if (std::string log = chunk_log_path(run, c, attempt); access(log.c_str(), F_OK) == 0) {
        v.log = log;
        v.started = attempt == c.tries;
      }
    for (const frame_item &f : c.frames) {
      bool made;
      if (render) {
        auto it = images[k].find(f.label);
        size_t count = 0;
        if (it != images[k].end())
          for (const std::string &p : it->second) count += present(p);
        made = count >= per_frame;
      } else {
        made = present(f.output);
      }
      if (made)
        ++v.made;
      else
        v.missing.push_back(f.label);
    }
    v.broken = std::move(broken);
    broken.clear();
    verdict.made += v.made;
    verdict.asked += v.asked;
    verdict.chunks.push_back(v);
  }
  return verdict;
}

std::string summary_text(const run_record &run, const run_verdict &verdict, const std::string &state) {
  std::string s = "kovafarm: run " + run.id + " " + state + ": " + std::to_string(verdict.made) + " of " +
                  std::to_string(verdict.asked) + " frames made";
  int missing = verdict.asked - verdict.made;
  s += missing ? ", " + std::to_string(missing) + " missing\n" : "\n";
  for (const chunk_verdict &c : verdict.chunks) {
    if (c.missing.empty()) continue;
    int tries = 0;
    for (const chunk_row &row : run.chunks)
      if (row.index == c.index) tries = row.tries;
    s += "  " + frames_text(c.missing) + " missing: chunk " + std::to_string(c.index);
    if (c.log.empty()) {
      s += ", never ran\n";  // no try of it began, so there is no log to name
      continue;
    }
    s += ", " + std::to_string(tries) + (tries == 1 ? " try" : " tries") +
         (failed_the_same_way(run, c.index) ? ", the same failure twice (not retried)" : "") +
         (c.ended     ? ", last exit status " + std::to_string(c.status)
          : c.started ? ", last try did not end"
                      : ", last try never began") +
         ", log " + c.log + "\n";
  }
  return s + warnings_text(verdict);
}

int write_summary(const run_record &run, const run_verdict &verdict, const std::string &state) {
  int status = verdict.made == verdict.asked ? 0 : 1;
  std::string error;
  // Tasks of a killed local engine may still be writing under their temporary names.
  if (!has_task_groups_left(run)) remove_partial_files(run);
  write_file_atomic(run.dir + "/summary.txt", summary_text(run, verdict, state), error);
  write_file_atomic(run.dir + "/status.txt", std::to_string(status) + "\n", error);
  release_outputs(run);
  return status;
}
