// Starting a run: read the work, choose the engine, check everything that can be checked here, make the run
// folder with its chunk table, then hand it to the engine.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "check.h"
#include "child_process.h"
#include "commands.h"
#include "driver.h"
#include "follow_run.h"
#include "image_names.h"
#include "local_engine.h"
#include "movie/movie_plan.h"
#include "movie_task.h"
#include "output_claim.h"
#include "run_folder.h"
#include "run_state.h"
#include "slurm_engine.h"
#include "slurm_limits.h"
#include "work.h"

namespace {

// Returns 2 so that a caller can write "return refuse(...)"; start_run gives 1 instead when the
// run it follows ended with frames missing.
int refuse(const std::string &message) {
  std::fprintf(stderr, "kovafarm: %s\n", message.c_str());
  return 2;
}

std::string current_directory() {
  char buffer[PATH_MAX];
  // When getcwd fails the paths built on this stay relative, starting with "./".
  return getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// An empty path stays empty, so "not given" survives the call. Nothing is normalised: "../a.mov"
// under "/p/x" becomes "/p/x/../a.mov".
std::string absolute(const std::string &path, const std::string &cwd) {
  return path.empty() || path[0] == '/' ? path : cwd + "/" + path;
}

// A folder the outputs can be written into: it exists, is a folder, and we may make files in it.
std::string folder_problem(const std::string &dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return "the output folder " + dir + " does not exist";
  if (!S_ISDIR(st.st_mode)) return "the output folder " + dir + " is not a folder";
  // Making a file in a folder needs search permission as well as write permission, hence both
  // bits.
  if (access(dir.c_str(), W_OK | X_OK) != 0) return "the output folder " + dir + " cannot be written";
  return "";
}

// The render's arguments for asking kovabatch how it names the images: the farm's own words (range,
// numbering, threads) left out, so that the scene's range comes back unless the user's range is whole.
std::vector<std::string> naming_args(const work_plan &plan) {
  std::vector<std::string> args;
  // Both ends must be known: with only a start given, the scene's own range has to come back so
  // that start_run can take the missing end from it. The range asked for is the first frame alone;
  // plan.end keeps the user's end.
  if (plan.start && plan.end)
    args.insert(args.end(), {"-s", sequence_number(*plan.start), "-e", sequence_number(*plan.start)});
  for (size_t i = 0; i < plan.args.size(); ++i) {
    bool farm_word = false;
    // Each entry of farm_words is the index of an option, and the word after it is its value, so
    // both go. With args "-s 1 -x y" and farm_words {0}, "-x y" is left.
    for (size_t k : plan.farm_words) farm_word |= (i == k || i == k + 1);
    if (!farm_word) args.push_back(plan.args[i]);
  }
  return args;
}

// Turns a path into a run name: the folders go, then all from the first dot on, then other
// characters become "_". "/p/shot 01.v2.ma" gives "shot_01". A leading dot does not cut the name,
// so ".a.ma" gives "_a_ma". An empty result becomes "run", and 48 characters are the limit.
std::string base_name(std::string path) {
  if (size_t slash = path.rfind('/'); slash != std::string::npos) path = path.substr(slash + 1);
  if (size_t dot = path.find('.'); dot != std::string::npos && dot > 0) path = path.substr(0, dot);
  std::string s;
  for (char c : path) s += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') ? c : '_';
  return s.empty() ? "run" : s.substr(0, 48);
}

// Makes the missing parents first by calling itself on the path up to the last slash; an existing
// folder or the root ends the recursion. EEXIST counts as success because another process may make
// the same folder between the stat and the mkdir.
bool make_dirs(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(path.substr(0, slash))) return false;
  return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

}  // namespace

// Checks come first, and the log folder is the one thing made here before make_run_folder. After
// that the order is outputs claimed, fields and chunk commands saved, run saved, work started. The
// result is 2 for a refusal, 1 when the followed run ended with frames missing, and otherwise what
// the engine or the wait returns, or 0 once jobs are submitted without waiting.
int start_run(const farm_command_line &line) {
  const bool render = line.command == farm_command::render;
  const farm_options &opt = line.options;
  work_plan plan = render ? read_render_args(line.work_args) : read_convert_args(line.work_args);
  if (!plan.error.empty()) return refuse(plan.error);
  const std::string cwd = current_directory();
  const std::string program = find_suite_program(render ? "kovabatch" : "trasko");
  if (program.empty())
    return refuse(std::string(render ? "kovabatch" : "trasko") + " is neither beside kovafarm nor on PATH");
  // The farm's own CPU count wins, then a render's positive thread count, then 1. A render asking
  // for 0 threads therefore gets 1 CPU, as does a conversion with no count given.
  const int cpus =
      opt.cpus > 0 ? opt.cpus : (render && plan.threads && *plan.threads > 0 ? *plan.threads : 1);

  // The engine first: the first line says which one runs.
  slurm_probe slurm;
  if (!opt.local) slurm = probe_slurm(opt.partition, cpus);
  // A named partition that cannot serve is refused even where a fall-back to this machine would be
  // allowed. The cases are told apart by the wording of slurm.reason, so these phrases must stay
  // in step with probe_slurm.
  if (!opt.local && !slurm.usable && !opt.partition.empty() &&
      (slurm.reason.find("has no node") != std::string::npos ||
       slurm.reason.find("is unknown to Slurm") != std::string::npos))
    return refuse(slurm.reason);
  // Where Slurm is meant to run the work, a silent fall-back would load the submitting machine instead.
  if (!opt.local && !slurm.usable && slurm.configured)
    return refuse("Slurm does not answer (" + slurm.reason + "); -local renders on this machine");
  // With -local no probe was made, so this relies on a fresh slurm_probe having usable false.
  const bool on_slurm = slurm.usable;
  // A task no node can hold would wait in the queue for ever.
  if (on_slurm)
    if (std::string problem = slurm_request_problem(opt.partition, cpus, opt.mem, opt.time); !problem.empty())
      return refuse(problem);
  const int slots = on_slurm ? slurm.slots : local_slots(cpus);
  if (on_slurm)
    std::printf("kovafarm: Slurm engine, %d node(s), %d task(s) of %d CPU(s) at once\n", slurm.nodes, slots,
                cpus);
  else
    std::printf("kovafarm: local engine, %d task(s) of %d CPU(s) at once%s\n", slots, cpus,
                opt.local ? "" : (" (" + slurm.reason + ")").c_str());
  // Output to a pipe or file is held back by stdio; without the flush this line could appear long
  // after the steps that follow it.
  std::fflush(stdout);

  // Everything that can fail here fails before anything runs.
  std::string error;
  std::vector<frame_item> frames;
  if (std::string problem = folder_problem(output_directory(plan, cwd)); !problem.empty())
    return refuse(problem);
  render_naming naming;
  std::string naming_text;
  if (!opt.frames.empty()) {
    // An explicit frame list replaces any range given: its first and last entries become the
    // plan's start and end, and the list itself is kept further down instead of being rebuilt from
    // the range.
    frames = list_frames(opt.frames, error);
    if (frames.empty()) return refuse(error);
    plan.start = frames.front().frame;
    plan.end = frames.back().frame;
  }
  if (render) {
    if (!ask_render_naming(program, naming_args(plan), naming, naming_text, error))
      return refuse("the render of " + plan.scene + " cannot run:\n" + error);
    krender::render_settings &ns = naming.settings;
    // The user's values win and the scene fills the gaps: with only a start of 5 given and a scene
    // of 1 to 100 by 1, the run covers 5 to 100 by 1.
    plan.start = plan.start.value_or(ns.start_frame);
    plan.end = plan.end.value_or(ns.end_frame);
    plan.by = plan.by.value_or(ns.by_frame);
    if (opt.frames.empty()) frames = render_frames(*plan.start, *plan.end, *plan.by, error);
    // The run's numbering: frames are counted from the run's first, as each chunk's -se says.
    naming_text += naming_entry("start_frame", sequence_number(*plan.start));
    if (plan.start_ext) naming_text += naming_entry("start_extension", sequence_number(*plan.start_ext));
    if (plan.by_ext) naming_text += naming_entry("by_extension", sequence_number(*plan.by_ext));
    // Parsed a second time so that naming takes in the entries just added and agrees with the text
    // saved as naming.txt.
    if (!parse_render_naming(naming_text, naming, error)) return refuse(error);
  } else {
    frames = convert_frames(plan, cwd, error);
  }
  // Catches both branches: render_frames and convert_frames report failure by an empty list with
  // the reason in error.
  if (frames.empty()) return refuse(error);
  std::string logs;
  if (!opt.logs.empty()) {
    logs = absolute(opt.logs, cwd);
    if (!make_dirs(logs)) return refuse("cannot make the log folder " + logs + ": " + std::strerror(errno));
    if (access(logs.c_str(), W_OK | X_OK) != 0)
      return refuse("the log folder " + logs + " cannot be written");
  }

  run_record followed;
  // Looked up before the run folder exists, so an unknown run to follow leaves nothing to clear
  // away. An empty followed.dir later means that no run is followed.
  if (!opt.after.empty() && !find_followed(opt.after, followed, error)) return refuse(error);

  // Without a chunk size the frames are shared out over the slots, rounding up: 10 frames on 4
  // slots give (10 + 3) / 4 = 3, so chunks of 3, 3, 3 and 1. This needs slots above zero.
  const size_t chunk = opt.chunk > 0
                           ? size_t(opt.chunk)
                           : std::max<size_t>(1, (frames.size() + size_t(slots) - 1) / size_t(slots));
  // A movie is one file made from every frame: the chunks make the frames, one last task the movie.
  const bool movie = !render && is_movie_output(plan.output, plan.settings.output_format);
  if (movie) {
    std::string problem;
    const std::string word =
        plan.settings.output_format.value_or(plan.output.substr(plan.output.rfind('.') + 1));
    // Called only for the problem it may report; the plan it returns is dropped. The format option
    // comes before the file's extension, and "MP4" and "MOV" are lowered first.
    plan_movie(plan.settings, word == "MP4" ? "mp4" : word == "MOV" ? "mov" : word, problem);
    if (!problem.empty()) return refuse(problem);
  }
  run_record run;
  std::string name = opt.name.empty() ? base_name(render ? plan.scene : plan.output) : opt.name;
  run.dir = make_run_folder(name, run.id, error);
  if (run.dir.empty()) return refuse(error);
  if (render && !write_file_atomic(run.dir + "/naming.txt", naming_text, error)) {
    remove_run_folder(run.dir);
    return refuse(error);
  }
  const std::string movie_path = movie ? absolute(plan.output, cwd) : "";
  // Must be taken before plan.output is replaced by the frames pattern below, since the claim is
  // for the folder the user named.
  const std::string out_dir = output_directory(plan, cwd);
  if (movie) {
    // The frames go to the run folder, numbered in the order the movie shows them.
    const std::string pattern = movie_frames_pattern(run.dir);
    for (size_t i = 0; i < frames.size(); ++i) {
      // Only the output side is renumbered; the source frame stays. Frames 10, 20 and 30 are
      // written as 1, 2 and 3, which leaves no gaps for the movie task.
      frames[i].out_frame = double(i + 1);
      frames[i].output = step_name(pattern, float(i + 1));
    }
    std::vector<std::string> movie_argv =
        movie_task_argv(plan.settings, program, pattern, frames.size(), movie_path);
    // From here the plan describes the frame images, and the chunk commands are built from it. The
    // movie's command had to be made first, while the settings still held the movie's format.
    plan.output = pattern;
    plan.settings.output_format.reset();
    if (!make_dirs(pattern.substr(0, pattern.rfind('/'))) || !save_movie_argv(run, movie_argv, error)) {
      remove_run_folder(run.dir);
      // make_dirs does not fill in error, so an empty one means the folder was the trouble.
      return refuse(error.empty() ? "cannot make the frames folder in " + run.dir : error);
    }
  }
  // A movie run claims just the finished movie, as its frames lie in its own run folder; other
  // runs claim their output names.
  if (!claim_outputs(run, out_dir,
                     movie ? std::vector<std::string>{movie_path} : output_names(plan, frames, cwd, naming),
                     error)) {
    remove_run_folder(run.dir);
    return refuse(error);
  }
  run.fields = {{"kind", render ? "render" : "convert"},
                {"engine", on_slurm ? "Slurm" : "local"},
                {"name", name},
                {"cwd", cwd},
                {"program", program},
                {"logs", logs},
                {"retries", std::to_string(opt.retries)},
                {"retries_cancelled", opt.retries_cancelled ? "1" : "0"},
                {"cpus", std::to_string(cpus)},
                {"slots", std::to_string(slots)},
                {"partition", opt.partition},
                {"time", opt.time},
                {"mem", opt.mem},
                {"frames", std::to_string(frames.size())},
                {"movie", movie_path},
                {"started", std::to_string(std::time(nullptr))}};
  std::string sbatch;
  // A field is one string, so the words are joined with newlines, which keeps a word containing
  // spaces whole.
  for (const std::string &w : opt.sbatch) sbatch += (sbatch.empty() ? "" : "\n") + w;
  run.fields["sbatch"] = sbatch;
  // A followed run that already has a final status sets no "after", and this run does not wait. If
  // after_job comes back empty on Slurm, the wait happens further down in this process.
  if (!followed.dir.empty() && final_status(followed) < 0) {
    run.fields["after"] = followed.dir;
    if (on_slurm) run.fields["after_job"] = followed_check_job(followed);
  }
  int index = 1;
  // Spans are half open: first is included and end is not. first is also the chunk's position in
  // the whole frame list, which chunk_argv is given along with the frames; rows count from 1.
  for (auto [first, end] : chunk_spans(frames, chunk)) {
    chunk_row row;
    row.index = index++;
    row.frames.assign(frames.begin() + long(first), frames.begin() + long(end));
    if (!save_chunk_argv(run, row.index, chunk_argv(plan, program, row.frames, first, render ? cpus : 0),
                         error))
      return refuse(error);
    run.chunks.push_back(row);
  }
  if (!save_run(run, error)) return refuse(error);
  std::printf("kovafarm: run %s: %zu frame(s) in %zu chunk(s) of up to %zu, logs in %s\n", run.id.c_str(),
              frames.size(), run.chunks.size(), chunk,
              logs.empty() ? (run.dir + "/logs").c_str() : logs.c_str());
  std::fflush(stdout);

  if (!run.field("after").empty()) {
    add_follower(followed, run);
    std::printf("kovafarm: run %s starts when run %s has finished with every frame made\n", run.id.c_str(),
                followed.id.c_str());
    std::fflush(stdout);
  }
  // The local engine's result is the command's result; opt.wait matters only on the Slurm path.
  if (!on_slurm) return run_local(run);
  // A followed run without a check job to depend on (a local run) is waited for here.
  if (!run.field("after").empty() && run.field("after_job").empty()) {
    int status = wait_for_followed(followed, nullptr);
    if (status != 0) {
      // Nothing was submitted, but the run folder stays and gets a summary saying why.
      run_verdict verdict = check_run(run, false);
      write_summary(run, verdict,
                    "not started (the run " + followed.id + " it follows ended with frames missing)");
      std::fputs(summary_text(run, verdict, "not started").c_str(), stdout);
      return 1;
    }
  }
  std::vector<int> all;
  for (const chunk_row &c : run.chunks) all.push_back(c.index);
  if (!submit_round(run, all, error)) {
    // Nothing runs: the run folder goes, as if the run had never been asked for.
    release_outputs(run);
    remove_run_folder(run.dir);
    return refuse(error);
  }
  std::string jobs;
  for (const std::string &j : job_lines(run)) {
    std::istringstream in(j);
    std::string kind, id;
    in >> kind >> id;
    // A job line starts with its kind and id. Kinds other than "array" are shown as the check job,
    // giving for example "job array 41, check job 42".
    jobs += (jobs.empty() ? "" : ", ") + std::string(kind == "array" ? "job array " : "check job ") + id;
  }
  std::printf("kovafarm: submitted %s; follow it with: kovafarm wait %s\n", jobs.c_str(), run.id.c_str());
  std::fflush(stdout);
  // Without waiting, 0 means that the jobs were submitted, not that they succeeded.
  return opt.wait ? wait_command(run.dir) : 0;
}
