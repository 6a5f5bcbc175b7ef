// Slurm's own account of tries that ended without their exit record.
#include "slurm_reasons.h"

#include <cstdlib>
#include <sstream>

#include "child_process.h"

namespace {

std::string reason_path(const run_record &run, int chunk, int attempt) {
  return run.dir + "/exit/chunk-" + std::to_string(chunk) + ".try" + std::to_string(attempt) + ".slurm";
}

// Job states that end a job, with the status its try is given.
struct ended_state {
  const char *name;
  int status;
};
constexpr ended_state ended_states[] = {
    {"NODE_FAIL", 137}, {"CANCELLED", 143}, {"TIMEOUT", 143}, {"FAILED", 1},
    {"BOOT_FAIL", 137}, {"DEADLINE", 143},  {"OUT_OF_MEMORY", 137}, {"PREEMPTED", 143},
};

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
      if (std::atoi(c.c_str()) == chunk && ++seen == attempt) return id + "_" + std::to_string(chunk - offset);
  }
  return "";
}

void record_slurm_endings(const run_record &run) {
  std::string scontrol = find_on_path("scontrol");
  if (scontrol.empty()) return;
  for (const chunk_row &c : run.chunks) {
    if (c.tries < 1 || read_exit_record(run, c.index, c.tries) >= 0) continue;
    std::string job = task_job_id(run, c.index, c.tries);
    if (job.empty()) continue;
    captured_run r = run_captured({scontrol, "-o", "show", "job", job}, 30);
    std::string state, nodes;
    parse_job_record(r.out, state, nodes);
    for (const ended_state &e : ended_states)
      if (state == e.name) {
        std::string error;
        write_file_atomic(reason_path(run, c.index, c.tries), state + (nodes.empty() ? "" : " on " + nodes) + "\n",
                          error);
        write_exit_record(run, c.index, c.tries, e.status);
      }
  }
}

std::string slurm_reason(const run_record &run, int chunk, int attempt) {
  std::string text;
  if (!read_file(reason_path(run, chunk, attempt), text)) return "";
  return text.substr(0, text.find('\n'));
}

std::string slurm_endings_text(const run_record &run) {
  std::string s;
  for (const chunk_row &c : run.chunks)
    for (int attempt = 1; attempt <= c.tries; ++attempt)
      if (std::string why = slurm_reason(run, c.index, attempt); !why.empty())
        s += "  chunk " + std::to_string(c.index) + " try " + std::to_string(attempt) + " ended by Slurm: " + why +
             (attempt < c.tries ? " (tried again)" : "") + "\n";
  return s;
}
