// The runs as a whole: the list (status without a name), requeue of a run's missing frames, and clean.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

#include "check.h"
#include "commands.h"
#include "image_names.h"
#include "local_engine.h"
#include "output_claim.h"
#include "retry.h"
#include "run_folder.h"
#include "run_progress.h"
#include "run_state.h"
#include "slurm_engine.h"
#include "task_groups.h"

namespace {

// These commands work on the run folders under runs_root(), where a directory counts as a run only
// when it holds run.txt. The list reads saved fields and status.txt, and asks the progress file
// and the engine only for runs without a status. Clean releases a run's outputs and then removes
// its folder, once the run has ended. Requeue loads the whole chunk table, checks which frames are
// missing, claims the output names again and prepares the retries. Only then does it delete the
// end markers, save the run and start its engine, so an early refusal leaves the run marked as
// ended.
std::vector<std::string> run_folders() {
  std::vector<std::string> dirs;
  const std::string root = runs_root();
  if (DIR *d = opendir(root.c_str())) {
    // Names with a leading dot, "." and ".." among them, are passed over. A folder that
    // make_run_folder has just made has no run.txt yet and is not listed.
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.' && access((root + "/" + e->d_name + "/run.txt").c_str(), F_OK) == 0)
        dirs.push_back(root + "/" + e->d_name);
    closedir(d);
  }
  // readdir gives no useful order. The sort is by text, so shot-10 comes before shot-2.
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

// Shows at most two units and cuts off the rest: 7384 seconds give "2h3m" and 93784 give "1d2h". A
// negative age, from clocks that disagree, shows as "0s".
std::string age_text(double seconds) {
  long s = long(std::max(0.0, seconds));
  if (s < 60) return std::to_string(s) + "s";
  if (s < 3600) return std::to_string(s / 60) + "m";
  if (s < 86400) return std::to_string(s / 3600) + "h" + std::to_string(s / 60 % 60) + "m";
  return std::to_string(s / 86400) + "d" + std::to_string(s / 3600 % 24) + "h";
}

// The run's fields alone: the list needs no chunk table.
bool load_fields(const std::string &dir, run_record &run) {
  std::string text;
  if (!read_file(dir + "/run.txt", text)) return false;
  run = run_record{};
  run.dir = dir;
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole text becomes the id.
  run.id = dir.substr(dir.rfind('/') + 1);
  for_each_line(text, [&](const std::string &line) {
    // Only the first '=' separates key from value, so a value may hold more of them. A line
    // without one is skipped.
    if (size_t eq = line.find('='); eq != std::string::npos)
      run.fields[line.substr(0, eq)] = unescape_field(line.substr(eq + 1));
    return true;
  });
  return true;
}

// When the run ended (its status file's time); 0 while it has not.
double ended_at(const run_record &run) {
  struct stat st;
  if (final_status(run) < 0 || stat((run.dir + "/status.txt").c_str(), &st) != 0) return 0;
  return double(st.st_mtime);
}

}  // namespace

int list_runs() {
  std::vector<std::string> dirs = run_folders();
  if (dirs.empty()) {
    std::printf("kovafarm: no runs in %s\n", runs_root().c_str());
    return 0;
  }
  std::printf("%-28s %-8s %-6s %-15s %-10s %s\n", "RUN", "KIND", "ENGINE", "FRAMES", "STATE", "AGE");
  const double now = double(std::time(nullptr));
  for (const std::string &dir : dirs) {
    run_record run;
    // The folder may have been removed since the scan; the list then goes on without it.
    if (!load_fields(dir, run)) continue;
    std::string status_text, state;
    long made = 0, asked = run.number("frames");
    if (read_file(run.dir + "/status.txt", status_text) && !status_text.empty()) {
      std::vector<std::string> lines;
      for_each_line(status_text, [&](const std::string &l) { return lines.push_back(l), true; });
      // The second line of status.txt holds the frames made and asked. If it does not parse, made
      // stays 0 and asked stays the run's own "frames" field.
      if (lines.size() >= 2) std::sscanf(lines[1].c_str(), "%ld %ld", &made, &asked);
      // The state is the third line up to " (", so an added remark does not widen the column.
      state = lines.size() >= 3 ? lines[2].substr(0, lines[2].find(" (")) : "ended";
      // The first line is the exit status: a run that finished with a nonzero one is listed as
      // failed.
      if (state == "finished" && std::atoi(lines[0].c_str()) != 0) state = "failed";
    } else {
      // Without a status the count comes from what the tasks reported, so no output files are
      // looked at for the list.
      made = read_progress(run).total_made;
      state = engine_alive(run) ? "running" : "stopped";
    }
    std::string frames = std::to_string(made) + "/" + std::to_string(asked);
    std::printf("%-28s %-8s %-6s %-15s %-10s %s\n", run.id.c_str(), run.field("kind").c_str(),
                run.field("engine").c_str(), frames.c_str(), state.c_str(),
                age_text(now - std::strtod(run.field("started").c_str(), nullptr)).c_str());
  }
  return 0;
}

// With older_days at 0 or below every ended run qualifies, whatever its age.
int clean_command(int older_days) {
  const double now = double(std::time(nullptr));
  std::vector<std::string> removed, kept;
  // The folder list is complete before the first removal, so deleting does not disturb a directory
  // scan.
  for (const std::string &dir : run_folders()) {
    run_record run;
    if (!load_fields(dir, run)) continue;
    double ended = ended_at(run);
    // Never a run that may still write: no summary yet, or tasks of a killed engine still going.
    std::string error;
    // load_fields leaves the chunks empty, so a local run is loaded in full before its task groups
    // are looked for.
    if (ended == 0 || (run.field("engine") == "local" && load_run(dir, run, error) && has_task_groups_left(run))) {
      kept.push_back(run.id);
      continue;
    }
    // A run that ended too recently is counted neither as removed nor as kept. With 7 days the
    // limit is 604800 seconds, and a run of exactly that age goes.
    if (older_days > 0 && now - ended < older_days * 86400.0) continue;
    release_outputs(run);
    remove_run_folder(dir);
    removed.push_back(run.id);
  }
  std::string list;
  for (const std::string &id : removed) list += (list.empty() ? "" : ", ") + id;
  std::printf("kovafarm: removed %zu run folder(s)%s%s\n", removed.size(), list.empty() ? "" : ": ",
              list.c_str());
  if (!kept.empty()) std::printf("kovafarm: kept %zu run(s) not ended\n", kept.size());
  return 0;
}

// Returns 2 when the requeue is refused, 0 when nothing is missing or a Slurm round was submitted,
// and otherwise what the local engine or the summary returns.
int requeue_command(const std::string &target, const std::string &frames_text) {
  std::string dir = find_run(target), error;
  run_record run;
  if (dir.empty()) {
    std::fprintf(stderr, "kovafarm: no run named %s (runs are in %s)\n", target.c_str(), runs_root().c_str());
    return 2;
  }
  if (!load_run(dir, run, error)) {
    std::fprintf(stderr, "kovafarm: %s\n", error.c_str());
    return 2;
  }
  // A run without a status can still be requeued if its engine and its tasks are gone.
  if (final_status(run) < 0 && (engine_alive(run) || has_task_groups_left(run))) {
    std::fprintf(stderr, "kovafarm: the run %s is still running; requeue it when it has ended\n", run.id.c_str());
    return 2;
  }
  const bool render = run.field("kind") == "render";
  // Frames named: their files go first, so that they are made again.
  if (!frames_text.empty()) {
    std::vector<frame_item> asked = list_frames(frames_text, error);
    if (asked.empty()) {
      std::fprintf(stderr, "kovafarm: %s\n", error.c_str());
      return 2;
    }
    // A set, so a frame named twice counts once when compared with the number found.
    std::set<double> wanted;
    for (const frame_item &f : asked) wanted.insert(f.frame);
    render_naming naming;
    if (render && !run_naming(run, naming, error)) {
      std::fprintf(stderr, "kovafarm: %s\n", error.c_str());
      return 2;
    }
    // index is the frame's place in the whole run, counted across chunks. It advances for frames
    // not named too, since frame_images takes that place.
    size_t index = 0, found = 0;
    for (const chunk_row &c : run.chunks)
      for (const frame_item &f : c.frames) {
        if (wanted.count(f.frame)) {
          ++found;
          if (render)
            for (const std::string &p : frame_images(naming, run.field("cwd"), f.frame, index)) unlink(p.c_str());
          else
            unlink(f.output.c_str());
        }
        ++index;
      }
    // If three frames are named and two are found, the message is printed and the two still go
    // again. Only when none is found does the command stop.
    if (found != wanted.size()) {
      std::fprintf(stderr, "kovafarm: the run %s has %zu of the %zu frames named\n", run.id.c_str(), found,
                   wanted.size());
      if (found == 0) return 2;
    }
  }
  // Checked after the deletions, so the named frames count as missing. Chunks that were incomplete
  // for other reasons go again as well.
  run_verdict verdict = check_run(run, true);
  std::vector<int> again;
  int max_tries = 0;
  for (const chunk_verdict &v : verdict.chunks)
    if (v.made < v.asked) again.push_back(v.index);
  if (again.empty()) {
    std::printf("kovafarm: every frame of run %s is made; nothing to requeue\n", run.id.c_str());
    return 0;
  }
  // The run holds its names again, unless another run writes them now.
  std::string names_text, pointer;
  read_file(run.dir + "/names.txt", names_text);
  read_file(run.dir + "/claim.txt", pointer);
  pointer = unescape_field(pointer.substr(0, pointer.find('\n')));
  std::vector<std::string> names;
  for_each_line(names_text, [&](const std::string &l) { return names.push_back(unescape_field(l)), true; });
  // Claimed before any retry is prepared: if another run holds the names, the chunk table and the
  // status stay as they were.
  if (!claim_outputs(run, pointer.substr(0, pointer.rfind('/')), names, error)) {
    std::fprintf(stderr, "kovafarm: %s\n", error.c_str());
    return 2;
  }
  // The highest number of tries any chunk had before this requeue, saved below as requeued_tries.
  for (const chunk_row &c : run.chunks) max_tries = std::max(max_tries, c.tries);
  for (const chunk_verdict &v : verdict.chunks) {
    if (v.made == v.asked) continue;
    if (const chunk_row *c = find_chunk(run, v.index); c && !prepare_retry(run, *c, v, error)) {
        std::fprintf(stderr, "kovafarm: %s\n", error.c_str());
        return 2;
      }
    unlink((run.dir + "/exit/chunk-" + std::to_string(v.index) + ".repeated").c_str());
  }
  // While status.txt stays, the list shows the run as ended, and "cancelled" is the mark left by
  // an earlier cancel.
  for (const char *leaf : {"/status.txt", "/summary.txt", "/cancelled"}) unlink((run.dir + leaf).c_str());
  run.fields["requeued_tries"] = std::to_string(max_tries);
  // Age and elapsed time count from the requeue, not from the first start.
  run.fields["started"] = std::to_string(std::time(nullptr));
  if (!save_run(run, error)) {
    std::fprintf(stderr, "kovafarm: %s\n", error.c_str());
    return 2;
  }
  std::printf("kovafarm: run %s: %d frame(s) of %zu chunk(s) go again\n", run.id.c_str(),
              verdict.asked - verdict.made, again.size());
  // Pushes the message out before a local engine begins its long work, even when stdout is a pipe.
  std::fflush(stdout);
  if (run.field("engine") == "local") return run_local(run, again);
  // The status file is already gone, so a failed submission writes a new summary; otherwise the
  // run would look as if it had never ended.
  if (!submit_round(run, again, error)) {
    std::fprintf(stderr, "kovafarm: %s\n", error.c_str());
    run_verdict now = check_run(run, true);
    return write_summary(run, now, "finished");
  }
  std::printf("kovafarm: follow it with: kovafarm wait %s\n", run.id.c_str());
  return 0;
}
