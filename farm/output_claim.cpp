// Output claims: names.txt in the run folder, ".kovafarm-run.ID" pointers in the output folder, and a lock
// on the output folder itself while a claim is looked at and made, so two starts cannot both pass.
#include "output_claim.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "local_engine.h"
#include "slurm_engine.h"
#include "task_groups.h"

namespace {

constexpr const char *pointer_prefix = ".kovafarm-run.";

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  for_each_line(text, [&](const std::string &line) {
    if (!line.empty()) out.push_back(unescape_field(line));
    return true;
  });
  return out;
}

// Whether the run still writes: no summary yet, and its engine (or a task of a killed local engine) lives.
bool still_writing(const run_record &run) {
  std::string status;
  if (read_file(run.dir + "/status.txt", status) && !status.empty()) return false;
  if (run.field("engine") == "local") return local_engine_alive(run, nullptr) || has_task_groups_left(run);
  bool alive = true;
  return !jobs_alive(run, alive) || alive;
}

}  // namespace

std::vector<std::string> output_names(const work_plan &plan, const std::vector<frame_item> &frames,
                                      const std::string &cwd, const render_naming &naming) {
  std::vector<std::string> names;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (plan.kind == work_kind::convert) {
      names.push_back(frames[i].output);
      continue;
    }
    for (std::string &path : frame_images(naming, cwd, frames[i].frame, i)) names.push_back(std::move(path));
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool claim_outputs(const run_record &run, const std::string &out_dir, const std::vector<std::string> &names,
                   std::string &error) {
  std::string text;
  for (const std::string &n : names) text += escape_field(n) + "\n";
  if (!write_file_atomic(run.dir + "/names.txt", text, error)) return false;
  int dir_fd = open(out_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0 || flock(dir_fd, LOCK_EX) != 0) {
    if (dir_fd >= 0) close(dir_fd);
    error = "cannot lock the output folder " + out_dir;
    return false;
  }
  const std::set<std::string> mine(names.begin(), names.end());
  std::vector<std::string> pointers;
  if (DIR *d = opendir(out_dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name).rfind(pointer_prefix, 0) == 0) pointers.push_back(e->d_name);
    closedir(d);
  }
  std::sort(pointers.begin(), pointers.end());
  bool ok = true;
  for (const std::string &p : pointers) {
    std::string other_dir, other_names, ignored;
    run_record other;
    const std::string path = out_dir + "/" + p;
    if (!read_file(path, other_dir)) continue;
    other_dir = unescape_field(other_dir.substr(0, other_dir.find('\n')));
    if (!load_run(other_dir, other, ignored) || !still_writing(other)) {
      unlink(path.c_str());  // a run that ended without giving its names up
      continue;
    }
    read_file(other_dir + "/names.txt", other_names);
    for (const std::string &n : lines_of(other_names))
      if (mine.count(n)) {
        error = "the run " + other.id + " (" + other_dir + ") is writing the same frames into " + out_dir +
                " (" + n.substr(n.rfind('/') + 1) + " and others); wait for it or cancel it first";
        ok = false;
        break;
      }
    if (!ok) break;
  }
  if (ok) {
    std::string pointer = out_dir + "/" + pointer_prefix + run.id;
    for (int n = 2; access(pointer.c_str(), F_OK) == 0; ++n)
      pointer = out_dir + "/" + pointer_prefix + run.id + "." + std::to_string(n);
    ok = write_file_atomic(pointer, escape_field(run.dir) + "\n", error) &&
         write_file_atomic(run.dir + "/claim.txt", escape_field(pointer) + "\n", error);
  }
  close(dir_fd);
  return ok;
}

void release_outputs(const run_record &run) {
  std::string pointer;
  if (!read_file(run.dir + "/claim.txt", pointer)) return;
  pointer = unescape_field(pointer.substr(0, pointer.find('\n')));
  std::string target;
  // Only our own pointer: a pointer of the same name may have been taken over after ours went stale.
  if (read_file(pointer, target) && unescape_field(target.substr(0, target.find('\n'))) == run.dir)
    unlink(pointer.c_str());
}

void remove_run_folder(const std::string &dir) {
  nftw(
      dir.c_str(), [](const char *path, const struct stat *, int, FTW *) { return remove(path); }, 16,
      FTW_DEPTH | FTW_PHYS);
}
