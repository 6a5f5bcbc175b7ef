// Frames are made when their images exist under their final names and open as images. A render's images
// are named by the renderer's own naming function from the run's naming report; a conversion's outputs follow
// from the sequence. Nothing here reads what a task printed, apart from the warnings it gave.
#include "check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "flib/access.h"
#include "flib/image.h"
#include "follow_run.h"
#include "image_names.h"
#include "input.h"
#include "movie_task.h"
#include "output_claim.h"
#include "partial_files.h"
#include "retry.h"
#include "slurm_reasons.h"
#include "task_groups.h"

namespace {

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// Reads every row of an image flib reads itself (the native format, OpenEXR through its float route): a file
// cut short fails on the row it lacks.
bool library_reads_whole(const std::string &path) {
  fl_image *img = fl_image_open(path.c_str(), "r");
  if (!img) return false;
  int width = 0, height = 0;
  bool ok = fl_image_get_size(img, &width, &height) == 0 && width > 0 && height > 0;
  if (ok && fl_image_is_float(img)) {
    std::vector<float> rgba(size_t(width) * 4);
    for (int y = 0; ok && y < height; ++y) ok = fl_image_read_row_float(img, rgba.data(), nullptr) == 0;
  } else if (ok) {
    uint8_t *colour = nullptr, *depth = nullptr;
    for (int y = 0; ok && y < height; ++y) ok = fl_image_get_row(img, &colour, &depth) == 0;
  }
  fl_image_close(img);
  return ok;
}

// Decodes a foreign image with the readers the input converter uses, here rather than in a program per frame.
bool reader_decodes(const std::string &path) {
  pelk::input_bytes input;
  std::string problem;
  const pelk::limits lim;
  if (!input.load(path, path.substr(path.rfind('/') + 1), lim, problem)) return false;
  try {
    pelk::picture picture = input.reader()->read(input.bytes(), lim);
    return picture.width > 0 && picture.height > 0;
  } catch (const std::exception &) {
    return false;
  }
}

// A frame is made when its whole picture decodes, read once and in this process.
bool readable_image(const std::string &path) {
  if (!exists(path)) return false;
  unsigned char head[4] = {};
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const bool native = got == 4 && (std::memcmp(head, "FOR4", 4) == 0 || std::memcmp(head, "FOR8", 4) == 0);
  const bool exr = got == 4 && head[0] == 0x76 && head[1] == 0x2f && head[2] == 0x31 && head[3] == 0x01;
  return native || exr ? library_reads_whole(path) : reader_decodes(path);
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
    for_each_line(text, [&](const std::string &line) {
      if (line.rfind("Warning: texture ", 0) != 0 && line.rfind("Warning: environment ", 0) != 0) return true;
      auto it = std::find_if(seen.begin(), seen.end(), [&](auto &w) { return w.first == line; });
      if (it == seen.end()) it = seen.insert(seen.end(), {line, {}});
      if (it->second.empty() || it->second.back() != &c) it->second.push_back(&c);
      return true;
    });
  }
  std::string s;
  for (auto &[line, chunks] : seen)
    s += "  missing picture, rendered without it: " + line.substr(9) + " (" + std::to_string(chunks.size()) +
         (chunks.size() == 1 ? " chunk" : " chunks") + ", log " + chunks.front()->log + ")\n";
  return s;
}

// Why the chunk's latest try ended: Slurm's reason when Slurm ended it, else its exit status or signal.
std::string ended_text(const run_record &run, const chunk_verdict &c, int tries) {
  if (!c.ended) return c.started ? ", last try did not end" : ", last try never began";
  if (std::string why = slurm_reason(run, c.index, tries); !why.empty())
    return ", last try ended by Slurm: " + why;
  if (c.status > 128 && c.status < 128 + 65) {
    const char *name = sigabbrev_np(c.status - 128);
    return ", last try killed by signal " + std::to_string(c.status - 128) +
           (name ? std::string(" (SIG") + name + ")" : "");
  }
  return ", last exit status " + std::to_string(c.status);
}

}  // namespace

std::vector<int> run_verdict::incomplete() const {
  std::vector<int> list;
  for (const chunk_verdict &c : chunks)
    if (c.made < c.asked) list.push_back(c.index);
  return list;
}

run_verdict check_run(const run_record &run, bool deep, int only_chunk, const run_progress *known) {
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

  // A render without its naming report cannot tell a made frame: every frame counts as missing.
  render_naming naming;
  std::string naming_error;
  const bool named = render && run_naming(run, naming, naming_error);
  // The frames of a movie in place went into it (and are gone).
  const bool in_movie = !render && movie_status(run) == 0;
  size_t index = 0;  // the frame's position in the run
  verdict.chunks.reserve(only_chunk > 0 ? 1 : run.chunks.size());
  for (size_t k = 0; k < run.chunks.size(); ++k) {
    const chunk_row &c = run.chunks[k];
    if (only_chunk > 0 && c.index != only_chunk) {
      index += c.frames.size();
      continue;
    }
    chunk_verdict v;
    v.index = c.index;
    v.asked = int(c.frames.size());
    if (known) {
      // What the tasks recorded tells the state of each chunk without looking at its files.
      auto begun = known->begun.find(c.index);
      auto ended = known->ended.find(c.index);
      v.ended = ended != known->ended.end() && ended->second.first == c.tries;
      v.status = v.ended ? ended->second.second : -1;
      const int latest = begun == known->begun.end() ? 0 : std::min(begun->second, c.tries);
      v.started = v.ended || (latest >= 1 && latest == c.tries);
      if (latest > 0) v.log = chunk_log_path(run, c, latest);
    } else {
      v.status = c.tries > 0 ? read_exit_record(run, c.index, c.tries) : -1;
      v.ended = v.status >= 0;
      // A try submitted but never begun has no log: name the latest one that exists.
      for (int attempt = c.tries; attempt >= 1 && v.log.empty(); --attempt)
        if (std::string log = chunk_log_path(run, c, attempt); access(log.c_str(), F_OK) == 0) {
          v.log = log;
          v.started = attempt == c.tries;
        }
    }
    // What the tasks recorded serves for every chunk but those running now.
    if (known && !(v.started && !v.ended)) {
      auto it = known->made.find(c.index);
      v.made = it == known->made.end() ? 0 : std::min(it->second, v.asked);
      index += c.frames.size();
      verdict.made += v.made;
      verdict.asked += v.asked;
      verdict.chunks.push_back(std::move(v));
      continue;
    }
    for (const frame_item &f : c.frames) {
      bool made = true;
      if (in_movie)
        made = true;
      else if (!render)
        made = present(f.output);
      else if (!named)
        made = false;
      else
        for (const std::string &p : frame_images(naming, cwd, f.frame, index)) made = present(p) && made;
      ++index;
      if (made)
        ++v.made;
      else
        v.missing.push_back(f.label);
    }
    v.broken = std::move(broken);
    broken.clear();
    verdict.made += v.made;
    verdict.asked += v.asked;
    verdict.chunks.push_back(std::move(v));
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
    const chunk_row *row = find_chunk(run, c.index);
    const int tries = row ? row->tries : 0;
    s += "  " + frames_text(c.missing) + " missing: chunk " + std::to_string(c.index);
    if (c.log.empty()) {
      s += ", never ran\n";  // no try of it began, so there is no log to name
      continue;
    }
    s += ", " + std::to_string(tries) + (tries == 1 ? " try" : " tries") +
         (failed_the_same_way(run, c.index) ? ", the same failure twice (not retried)" : "") +
         ended_text(run, c, tries) + ", log " + c.log + "\n";
  }
  return s + slurm_endings_text(run) + movie_text(run, missing == 0) + warnings_text(verdict);
}

int write_summary(const run_record &run, const run_verdict &verdict, const std::string &state) {
  int status =
      verdict.made == verdict.asked && (run.field("movie").empty() || movie_status(run) == 0) ? 0 : 1;
  std::string error;
  // Tasks of a killed local engine may still be writing under their temporary names.
  if (!has_task_groups_left(run)) remove_partial_files(run);
  write_file_atomic(run.dir + "/summary.txt", summary_text(run, verdict, state), error);
  // The status first (what "wait" returns), then the frames and the state for the list of runs.
  write_file_atomic(run.dir + "/status.txt",
                    std::to_string(status) + "\n" + std::to_string(verdict.made) + " " +
                        std::to_string(verdict.asked) + "\n" + state + "\n",
                    error);
  release_outputs(run);
  if (status != 0) cancel_followers(run);
  return status;
}
