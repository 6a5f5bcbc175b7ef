// Slurm through its command line: sinfo, sbatch, squeue, scancel and scontrol, started with argument vectors.
// Job scripts are kovafarm itself (its path on the "#!" line), so no shell reads any name.
#include "slurm_engine.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "check.h"
#include "child_process.h"
#include "follow_run.h"
#include "movie_task.h"
#include "retry.h"
#include "slurm_reasons.h"
#include "tasks.h"

namespace {

constexpr double command_timeout = 30;
constexpr double probe_limit = 10;  // seconds to decide whether Slurm answers

std::string first_line(const std::string &text) {
  std::string s = text.substr(0, text.find('\n'));
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string trimmed_error(const captured_run &r) {
  if (!r.started) return r.error;
  if (r.timed_out) return "no answer within " + std::to_string(int(command_timeout)) + " s";
  std::string e = first_line(r.err.empty() ? r.out : r.err);
  return e.empty() ? "exit status " + std::to_string(r.status) : e;
}

captured_run slurm(const std::string &command, std::vector<std::string> args,
                   double timeout = command_timeout) {
  std::string path = find_on_path(command);
  if (path.empty()) {
    captured_run r;
    r.error = command + " not found";
    return r;
  }
  args.insert(args.begin(), path);
  return run_captured(args, timeout);
}

// The controller's largest job array index + 1 (MaxArraySize); 1001 when it does not say.
int max_array_size() {
  captured_run r = slurm("scontrol", {"show", "config"});
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("MaxArraySize", 0) == 0)
      if (size_t eq = line.find('='); eq != std::string::npos) {
        int v = std::atoi(line.c_str() + eq + 1);
        if (v > 0) return v;
      }
  return 1001;
}

// A job script: kovafarm on the "#!" line, then lines that it reads itself.
bool write_job_script(const run_record &run, const std::string &path, const std::string &role, int offset,
                      std::string &error) {
  std::string self = self_path();
  if (self.empty() || self.find_first_of(" \t\n") != std::string::npos || self.size() > 200) {
    error = "kovafarm's own path (" + self + ") cannot start a job script: it must have no spaces";
    return false;
  }
  std::string text = "#!" + self +
                     " _job\n# A kovafarm job script: kovafarm reads the lines below.\nrole=" + role +
                     "\noffset=" + std::to_string(offset) + "\nrun=" + escape_field(run.dir) + "\n";
  if (!write_file_atomic(path, text, error)) return false;
  chmod(path.c_str(), 0755);
  return true;
}

std::vector<std::string> common_flags(const run_record &run, const std::string &name,
                                      const std::string &output) {
  std::vector<std::string> a{"--parsable", "--job-name=" + name, "--chdir=" + run.field("cwd")};
  // The user's own sbatch options (-sbatch), one word each; ours come after them and win where they meet.
  for_each_line(run.field("sbatch"), [&](const std::string &word) {
    if (!word.empty()) a.push_back(word);
    return true;
  });
  // '%' would be read as a pattern by Slurm; such a folder gets no Slurm output file.
  a.push_back("--output=" + (run.dir.find('%') == std::string::npos ? output : std::string("/dev/null")));
  if (!run.field("partition").empty()) a.push_back("--partition=" + run.field("partition"));
  return a;
}

// What a task of the run asks of Slurm (chunks and the movie alike), then its job script.
void task_flags(const run_record &run, const std::string &script, std::vector<std::string> &args) {
  args.push_back("--cpus-per-task=" + run.field("cpus"));
  // A task lost with its node is tried again by kovafarm (which knows the frames still missing), not by
  // Slurm.
  args.push_back("--no-requeue");
  if (!run.field("time").empty()) args.push_back("--time=" + run.field("time"));
  if (!run.field("mem").empty()) args.push_back("--mem=" + run.field("mem"));
  args.push_back(script);
}

// sbatch's own reason, without its "sbatch: error: " prefix.
std::string sbatch_refusal(const captured_run &r) {
  std::string why = trimmed_error(r);
  for (const char *prefix : {"sbatch: error: ", "sbatch: "})
    if (why.rfind(prefix, 0) == 0) why = why.substr(std::string(prefix).size());
  return "sbatch refused the job: " + why;
}

std::string job_id_of(const captured_run &r) {
  std::string id = first_line(r.out);
  id = id.substr(0, id.find(';'));
  return id.find_first_not_of("0123456789") == std::string::npos ? id : "";
}

std::string chunk_list(const std::vector<int> &chunks, int offset) {
  std::string s;
  for (int c : chunks) s += (s.empty() ? "" : ",") + std::to_string(c - offset);
  return s;
}

std::string field_of(const std::string &text, const std::string &key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

int run_task(run_record &run, int chunk_index) {
  chunk_row *row = find_chunk(run, chunk_index);
  if (!row) {
    std::fprintf(stderr, "kovafarm: the run %s has no chunk %d\n", run.id.c_str(), chunk_index);
    return 2;
  }
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  const char *job = std::getenv("SLURM_ARRAY_JOB_ID");
  const char *task = std::getenv("SLURM_ARRAY_TASK_ID");
  const char *node = std::getenv("SLURMD_NODENAME");
  std::string where =
      std::string("Slurm job ") + (job ? job : "?") + "_" + (task ? task : "?") + " on " +
      (node && *node && std::string(node) != host ? std::string(node) + " (" + host + ")" : host);
  std::string error;
  running_task t = start_chunk(run, *row, row->tries, where, error);
  if (t.pid < 0) {
    std::fprintf(stderr, "kovafarm: %s\n", error.c_str());
    return 127;
  }
  int ws = 0;
  while (waitpid(t.pid, &ws, 0) < 0 && errno == EINTR) {
  }
  int status = exit_code_of(ws);
  finish_chunk(run, t, status);
  return status;
}

bool submit_movie(run_record &run, std::string &id, std::string &error) {
  std::string script = run.dir + "/movie.job";
  if (!write_job_script(run, script, "movie", 0, error)) return false;
  std::vector<std::string> args =
      common_flags(run, run.field("name") + "-movie", run.dir + "/slurm/movie-%j.out");
  if (const char *check = std::getenv("SLURM_JOB_ID"); check && *check)
    args.push_back(std::string("--dependency=afterany:") + check);
  task_flags(run, script, args);
  captured_run r = slurm("sbatch", args);
  id = job_id_of(r);
  if (r.status != 0 || id.empty()) {
    error = sbatch_refusal(r) + " (the movie job)";
    return false;
  }
  append_job(run, "movie " + id);
  return true;
}

// After a round: chunks with missing frames go again while tries are left; otherwise the movie when one is
// asked, else the summary.
int run_check(run_record &run) {
  std::string error;
  // Tries that ended with their node (or were cancelled, or ran out of time) leave no exit record of their
  // own.
  record_slurm_endings(run);
  run_verdict verdict = check_run(run, true);
  std::vector<int> again = chunks_to_retry(run, verdict);
  if (!again.empty() && access((run.dir + "/cancelled").c_str(), F_OK) != 0) {
    std::printf("kovafarm: run %s: %zu chunk(s) with missing frames go again\n", run.id.c_str(),
                again.size());
    if (submit_round(run, again, error)) {
      std::string check;
      for (const std::string &line : job_lines(run))
        if (line.rfind("check ", 0) == 0) check = line.substr(6);
      move_followers(run, check);
      return 0;
    }
    std::fprintf(stderr, "kovafarm: cannot resubmit: %s\n", error.c_str());
  }
  // Every frame there: the movie is written by a job of its own, which starts when this check has ended.
  if (!run.field("movie").empty() && verdict.made == verdict.asked && movie_status(run) < 0 &&
      access((run.dir + "/cancelled").c_str(), F_OK) != 0) {
    std::string id;
    if (submit_movie(run, id, error)) {
      std::printf("kovafarm: run %s: every frame made; movie job %s writes %s\n", run.id.c_str(), id.c_str(),
                  run.field("movie").c_str());
      move_followers(run, id);
      return 0;
    }
    // Told like a failed task: in the movie's log, with a status.
    write_file_atomic(movie_log_path(run), "kovafarm: cannot submit the movie task: " + error + "\n", error);
    write_file_atomic(run.dir + "/movie.txt", "127\n", error);
  }
  int status = write_summary(run, verdict, "finished");
  std::fputs(summary_text(run, verdict, "finished").c_str(), stdout);
  return status;
}

// The movie task on Slurm, then the run's summary.
int run_movie_job(run_record &run) {
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  const char *job = std::getenv("SLURM_JOB_ID");
  const char *node = std::getenv("SLURMD_NODENAME");
  run_movie_task(run, std::string("Slurm job ") + (job ? job : "?") + " on " + (node && *node ? node : host),
                 nullptr);
  run_verdict verdict = check_run(run, true);
  int status = write_summary(run, verdict, "finished");
  std::fputs(summary_text(run, verdict, "finished").c_str(), stdout);
  return status;
}

}  // namespace

namespace {

// The configuration file the Slurm commands would read: $SLURM_CONF, else the system's own.
std::string slurm_conf_path() {
  const char *conf = std::getenv("SLURM_CONF");
  return conf && *conf ? conf : "/etc/slurm/slurm.conf";
}

// The cause of a failed "scontrol ping" in one line: munge's own complaint when authentication failed,
// else the controller's state as ping reports it.
std::string ping_failure(const captured_run &r, double limit) {
  if (!r.started) return r.error;
  if (r.timed_out) return "the controller did not answer within " + std::to_string(int(limit)) + " s";
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);)
    if (size_t at = line.find("Munge encode failed: "); at != std::string::npos)
      return "munge: " + line.substr(at + 21);
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);)
    if (size_t at = line.find(" is DOWN"), host = line.find(" at ");
        at != std::string::npos && host != std::string::npos && host < at)
      return "the controller at " + line.substr(host + 4, at - host - 4) + " does not answer";
  return trimmed_error(r);
}

}  // namespace

slurm_probe probe_slurm(const std::string &partition, int cpus) {
  slurm_probe p;
  const std::string conf = slurm_conf_path();
  const char *env_conf = std::getenv("SLURM_CONF");
  const bool named = env_conf && *env_conf;
  if (find_on_path("sbatch").empty()) return p.reason = "no sbatch on PATH", p;
  if (!named && access(conf.c_str(), F_OK) != 0) return p.reason = "Slurm is not configured here", p;
  p.configured = true;
  // The Slurm commands wait a minute for a configuration file that cannot be read.
  if (access(conf.c_str(), R_OK) != 0)
    return p.reason = std::string("SLURM_CONF names no readable file (") + conf + ")", p;
  // Everything is decided within probe_limit seconds: ping answers at once when the controller is up.
  const auto begun = std::chrono::steady_clock::now();
  captured_run ping = slurm("scontrol", {"ping"}, probe_limit - 1);
  if (!ping.started || ping.timed_out || ping.status != 0)
    return p.reason = ping_failure(ping, probe_limit - 1), p;
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  std::vector<std::string> args{"-h", "-o", "%D %c"};
  if (!partition.empty()) args.push_back("--partition=" + partition);
  captured_run r = slurm("sinfo", args, std::max(0.5, probe_limit - 0.5 - spent));
  if (!r.started || r.timed_out || r.status != 0) {
    std::string why = trimmed_error(r);
    p.reason = why.rfind("sinfo:", 0) == 0 ? why : "sinfo: " + why;
    return p;
  }
  std::istringstream in(r.out);
  int nodes, cpus_per_node;
  while (in >> nodes >> cpus_per_node) {
    p.nodes += nodes;
    p.slots += nodes * std::max(1, cpus_per_node / std::max(1, cpus));
  }
  if (p.nodes == 0) {
    p.reason =
        partition.empty() ? "the controller lists no node" : "the partition " + partition + " has no node";
    // sinfo lists nothing for a partition it does not know: say which ones it knows.
    if (!partition.empty()) {
      captured_run known = slurm("sinfo", {"-h", "-o", "%R"}, std::max(0.5, probe_limit - 0.5 - spent));
      std::istringstream names(known.out);
      std::string list, name;
      bool found = false;
      while (names >> name) {
        found = found || name == partition;
        list += (list.empty() ? "" : ", ") + name;
      }
      if (known.status == 0 && !found)
        p.reason = "the partition " + partition + " is unknown to Slurm (partitions: " + list + ")";
    }
    return p;
  }
  p.usable = true;
  return p;
}

bool submit_round(run_record &run, const std::vector<int> &chunks, std::string &error) {
  const std::string name = run.field("name");
  const int limit = max_array_size();
  std::vector<std::string> array_ids;
  bool first_round = true;
  for (int c : chunks)
    if (chunk_row *row = find_chunk(run, c)) {
      if (row->tries > 0) first_round = false;
      ++row->tries;
    }
  if (!save_chunks(run, error)) return false;
  // Array indices must stay below the controller's limit: larger chunk numbers go in arrays with an offset.
  for (size_t start = 0; start < chunks.size();) {
    int offset = (chunks[start] / limit) * limit;
    std::vector<int> part;
    while (start < chunks.size() && chunks[start] - offset < limit && part.size() < size_t(limit))
      part.push_back(chunks[start++]);
    std::string script = run.dir + "/task-" + std::to_string(offset) + ".job";
    if (!write_job_script(run, script, "task", offset, error)) return false;
    std::vector<std::string> args = common_flags(run, name, run.dir + "/slurm/task-%A_%a.out");
    args.push_back("--array=" + chunk_list(part, offset));
    // A run that follows another waits for that run's check to end well.
    if (first_round && !run.field("after_job").empty())
      args.push_back("--dependency=afterok:" + run.field("after_job"));
    task_flags(run, script, args);
    captured_run r = slurm("sbatch", args);
    std::string id = job_id_of(r);
    if (r.status != 0 || id.empty()) {
      error = sbatch_refusal(r);
      return false;
    }
    append_job(run, "array " + id + " " + std::to_string(offset) + " " + chunk_list(part, 0));
    array_ids.push_back(id);
  }
  std::string script = run.dir + "/check.job";
  if (!write_job_script(run, script, "check", 0, error)) return false;
  std::vector<std::string> args = common_flags(run, name + "-check", run.dir + "/slurm/check-%j.out");
  std::string dependency = "--dependency=afterany";
  for (const std::string &id : array_ids) dependency += ":" + id;
  args.insert(args.end(), {dependency, "--cpus-per-task=1", script});
  captured_run r = slurm("sbatch", args);
  std::string id = job_id_of(r);
  if (r.status != 0 || id.empty()) {
    error = sbatch_refusal(r) + " (the check job)";
    for (const std::string &a : array_ids) slurm("scancel", {a});
    return false;
  }
  append_job(run, "check " + id);
  return true;
}

bool jobs_alive(const run_record &run, bool &alive) {
  alive = false;
  std::string ids;
  for (const std::string &line : job_lines(run)) {
    std::istringstream in(line);
    std::string kind, id;
    in >> kind >> id;
    if (!id.empty()) ids += (ids.empty() ? "" : ",") + id;
  }
  if (ids.empty()) return true;
  captured_run r = slurm("squeue", {"-h", "-o", "%i", "--jobs=" + ids});
  if (!r.started || r.timed_out) return false;
  // Jobs that ended long ago are unknown to squeue, which then says so and fails.
  if (r.status != 0) return r.err.find("Invalid job id") != std::string::npos;
  alive = r.out.find_first_not_of(" \n") != std::string::npos;
  return true;
}

void cancel_jobs(const run_record &run) {
  std::vector<std::string> args;
  for (const std::string &line : job_lines(run)) {
    std::istringstream in(line);
    std::string kind, id;
    in >> kind >> id;
    if (!id.empty()) args.push_back(id);
  }
  if (!args.empty()) slurm("scancel", args);
}

int run_job_script(const std::string &script) {
  std::string text;
  if (!read_file(script, text)) {
    std::fprintf(stderr, "kovafarm: cannot read the job script %s\n", script.c_str());
    return 2;
  }
  run_record run;
  std::string error;
  if (!load_run(unescape_field(field_of(text, "run")), run, error)) {
    std::fprintf(stderr, "kovafarm: %s\n", error.c_str());
    return 2;
  }
  std::string role = field_of(text, "role");
  if (role == "check") return run_check(run);
  if (role == "movie") return run_movie_job(run);
  const char *task = std::getenv("SLURM_ARRAY_TASK_ID");
  if (role != "task" || !task) {
    std::fprintf(stderr, "kovafarm: %s is not a job script of a chunk or a check\n", script.c_str());
    return 2;
  }
  return run_task(run, std::atoi(task) + std::atoi(field_of(text, "offset").c_str()));
}
