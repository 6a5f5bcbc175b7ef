// Slurm's own account of tries that ended without their exit record.
#include "slurm_reasons.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "child_process.h"

namespace {

std::string reason_path(const run_record &run, int chunk, int attempt) {
  return run.dir + "/exit/chunk-" + std::to_string(chunk) + ".try" + std::to_string(attempt) + ".slurm";
}

// Job states that end a job: the reason shown, the status its try is given, and whether such a try goes
// again without -retries-cancelled (a lost node is no fault of the work; a cancel or a time limit was asked
// for).
struct ended_state {
  const char *state;
  const char *reason;
  int status;
  bool retried;
};
constexpr ended_state ended_states[] = {
    {"NODE_FAIL", "NODE_FAIL", 137, true},         {"CANCELLED", "CANCELLED by user", 143, false},
    {"TIMEOUT", "TIME LIMIT", 143, false},         {"FAILED", "FAILED", 1, true},
    {"BOOT_FAIL", "BOOT_FAIL", 137, true},         {"DEADLINE", "DEADLINE", 143, false},
    {"OUT_OF_MEMORY", "OUT_OF_MEMORY", 137, true}, {"PREEMPTED", "PREEMPTED", 143, true},
};

const ended_state *state_named(const std::string &state) {
  for (const ended_state &e : ended_states)
    if (state == e.state) return &e;
  return nullptr;
}

const ended_state *state_of_reason(const std::string &reason) {
  for (const ended_state &e : ended_states)
    if (reason.rfind(e.reason, 0) == 0) return &e;
  return nullptr;
}

}  // namespace

void parse_job_record(const std::string &text, std::string &state, std::string &nodes) {
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    if (word.rfind("JobState=", 0) == 0) state = word.substr(9);
    if (word.rfind("NodeList=", 0) == 0) nodes = word.substr(9);
  }
  if (nodes == "(null)") nodes.clear();
}

std::string task_job_id(const run_record &run, int chunk, int attempt) {
  int seen = 0;
  for (const std::string &line : job_lines(run)) {
    std::istringstream in(line);
    std::string kind, id, list;
    int offset = 0;
    if (!(in >> kind >> id >> offset >> list) || kind != "array") continue;
    std::istringstream chunks(list);
    for (std::string c; std::getline(chunks, c, ',');)
      if (std::atoi(c.c_str()) == chunk && ++seen == attempt)
        return id + "_" + std::to_string(chunk - offset);
  }
  return "";
}

std::string ending_in_slurm_output(const std::string &text) {
  // slurmstepd's last word on a step it stopped: "*** JOB 12 ON n1 CANCELLED AT 2026-01-01T10:00:00 DUE TO
  // TIME LIMIT ***"; without "DUE TO" a user cancelled it.
  std::string found;
  for_each_line(text, [&](const std::string &line) {
    size_t stars = line.find("*** JOB ");
    if (stars == std::string::npos) stars = line.find("*** STEP ");
    if (stars == std::string::npos || line.find(" CANCELLED AT ", stars) == std::string::npos) return true;
    size_t due = line.find(" DUE TO ", stars);
    if (due == std::string::npos) {
      found = "CANCELLED";
      return true;
    }
    std::string why = line.substr(due + 8);
    found = why.rfind("TIME LIMIT", 0) == 0     ? "TIMEOUT"
            : why.rfind("NODE FAILURE", 0) == 0 ? "NODE_FAIL"
            : why.rfind("PREEMPTION", 0) == 0   ? "PREEMPTED"
            : why.rfind("JOB REQUEUE", 0) == 0  ? "PREEMPTED"
                                                : "CANCELLED";
    return true;
  });
  return found;
}

std::string ending_reason(const std::string &state, const std::string &nodes) {
  const ended_state *e = state_named(state);
  if (!e) return "";
  // Where a task ran matters when its node failed; a cancel or a time limit is the same anywhere.
  return std::string(e->reason) + (nodes.empty() || e->status == 143 ? "" : " on " + nodes);
}

std::map<std::string, std::pair<std::string, std::string>> parse_array_records(const std::string &text) {
  std::map<std::string, std::pair<std::string, std::string>> tasks;
  for_each_line(text, [&](const std::string &line) {
    std::string array, ids, state, nodes;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
      if (word.rfind("ArrayJobId=", 0) == 0) array = word.substr(11);
      if (word.rfind("ArrayTaskId=", 0) == 0) ids = word.substr(12);
    }
    parse_job_record(line, state, nodes);
    if (array.empty() || ids.empty() || state.empty()) return true;
    // Tasks not yet split off the array share one record: "3-999", "1,4-6", "5-99%2".
    ids = ids.substr(0, ids.find('%'));
    std::istringstream items(ids);
    for (std::string item; std::getline(items, item, ',');) {
      char *end = nullptr;
      long first = std::strtol(item.c_str(), &end, 10), last = first;
      if (end == item.c_str() || first < 0) continue;
      if (*end == '-') last = std::strtol(end + 1, &end, 10);
      if (*end != '\0' || last < first || last - first > 1000000) continue;
      for (long t = first; t <= last; ++t) tasks[array + "_" + std::to_string(t)] = {state, nodes};
    }
    return true;
  });
  return tasks;
}

void record_slurm_endings(const run_record &run) {
  std::string scontrol = find_on_path("scontrol");
  // One look per job array, however many of its tasks need one.
  std::map<std::string, std::pair<std::string, std::string>> known;
  std::set<std::string> asked;
  for (const chunk_row &c : run.chunks) {
    if (c.tries < 1 || !slurm_reason(run, c.index, c.tries).empty()) continue;
    // A try that ended by itself needs no word from Slurm; one stopped by a signal may have been Slurm's
    // doing.
    const int status = read_exit_record(run, c.index, c.tries);
    if (status >= 0 && status <= 128) continue;
    std::string job = task_job_id(run, c.index, c.tries);
    if (job.empty()) continue;
    std::string state, nodes;
    const std::string array = job.substr(0, job.find('_'));
    if (!scontrol.empty() && asked.insert(array).second) {
      captured_run r = run_captured({scontrol, "-o", "show", "job", array}, 30);
      known.merge(parse_array_records(r.out));
    }
    if (auto it = known.find(job); it != known.end()) std::tie(state, nodes) = it->second;
    // The task's Slurm output tells a time limit from a cancel, and outlives the controller's memory of the
    // job.
    std::string output, said;
    if (read_file(run.dir + "/slurm/task-" + job + ".out", output)) said = ending_in_slurm_output(output);
    if (!said.empty() && (state.empty() || state == "CANCELLED" || !state_named(state))) state = said;
    const ended_state *e = state_named(state);
    // A task that failed by itself (its program killed by a signal) keeps its own account.
    if (!e || (status >= 0 && state == "FAILED")) continue;
    std::string error;
    write_file_atomic(reason_path(run, c.index, c.tries), ending_reason(state, nodes) + "\n", error);
    if (status < 0) write_exit_record(run, c.index, c.tries, e->status);
  }
}

bool retried_after_slurm_ending(const run_record &run, int chunk, int attempt) {
  const ended_state *e = state_of_reason(slurm_reason(run, chunk, attempt));
  return !e || e->retried || run.field("retries_cancelled") == "1";
}

std::string slurm_reason(const run_record &run, int chunk, int attempt) {
  std::string text;
  if (!read_file(reason_path(run, chunk, attempt), text)) return "";
  return text.substr(0, text.find('\n'));
}

std::string slurm_endings_text(const run_record &run) {
  std::string s;
  // A run cancelled through kovafarm goes no further anyway.
  const bool cancelled = access((run.dir + "/cancelled").c_str(), F_OK) == 0;
  for (const chunk_row &c : run.chunks)
    for (int attempt = 1; attempt <= c.tries; ++attempt)
      if (std::string why = slurm_reason(run, c.index, attempt); !why.empty())
        s += "  chunk " + std::to_string(c.index) + " try " + std::to_string(attempt) +
             " ended by Slurm: " + why +
             (attempt < c.tries ? " (tried again)"
              : !cancelled && !retried_after_slurm_ending(run, c.index, attempt)
                  ? " (not tried again without -retries-cancelled)"
                  : "") +
             "\n";
  return s;
}
