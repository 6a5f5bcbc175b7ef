// A run's folder: what was asked, the chunk table, the Slurm jobs, the task exit records and the summary.
// Everything a later "kovafarm status/wait/cancel" from another shell (or the check job) needs.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "work.h"

struct chunk_row {
  int index = 0;  // from 1
  int tries = 0;  // tries started (or submitted) so far
  std::vector<frame_item> frames;
};

struct run_record {
  std::string id;                             // the run's name, which is also its folder's name
  std::string dir;                            // the folder
  std::map<std::string, std::string> fields;  // kind, engine, cwd, program, logs, retries, ...
  std::vector<chunk_row> chunks;

  std::string field(const std::string &key) const;
  int number(const std::string &key, int fallback = 0) const;
};

// The chunk with that index (chunks are numbered from 1 in order, so it is looked for there first).
const chunk_row *find_chunk(const run_record &run, int index);
chunk_row *find_chunk(run_record &run, int index);

// Where runs live: $KOVAFARM_RUNS, else $HOME/.kovafarm/runs.
std::string runs_root();
// Makes a new run folder named base-N (the first N free); empty with the reason on failure.
std::string make_run_folder(const std::string &base, std::string &id, std::string &error);
// Finds a run by name, folder or Slurm job id; empty when none matches.
std::string find_run(const std::string &target);

bool save_run(const run_record &run, std::string &error);
bool save_chunks(const run_record &run, std::string &error);
bool load_run(const std::string &dir, run_record &run, std::string &error);

// Each chunk's argument vector, written once at submission.
bool save_chunk_argv(const run_record &run, int chunk, const std::vector<std::string> &argv,
                     std::string &error);
// A retry may have an argument vector of its own (the frames still to make); attempt 0 is the chunk's.
bool save_retry_argv(const run_record &run, int chunk, int attempt, const std::vector<std::string> &argv,
                     std::string &error);
std::vector<std::string> load_chunk_argv(const run_record &run, int chunk, int attempt = 0);
// A conversion that ends in a movie: the command of its last task.
bool save_movie_argv(const run_record &run, const std::vector<std::string> &argv, std::string &error);
std::vector<std::string> load_movie_argv(const run_record &run);

// The log of a chunk's try: it names the run, the chunk and its frames.
std::string chunk_log_path(const run_record &run, const chunk_row &chunk, int attempt);
// The exit record of a chunk's try; -1 when the try has not ended (or never ran).
void write_exit_record(const run_record &run, int chunk, int attempt, int status);
int read_exit_record(const run_record &run, int chunk, int attempt);

// Slurm jobs of the run, one per line: "array ID OFFSET CHUNKS..." or "check ID".
void append_job(const run_record &run, const std::string &line);
std::vector<std::string> job_lines(const run_record &run);

// Files written whole through a temporary name in the same folder, so readers never see half of one.
bool write_file_atomic(const std::string &path, const std::string &text, std::string &error);
bool read_file(const std::string &path, std::string &text);

// Calls each(line) for every line of text (without its line end) until each returns false.
template <typename F>
void for_each_line(const std::string &text, F each) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (!each(text.substr(start, end - start))) return;
    start = end + 1;
  }
}

// The same over views of the text, for large tables.
template <typename F>
void for_each_line_view(std::string_view text, F each) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    each(text.substr(start, end - start));
    start = end + 1;
  }
}

// Field escaping for the line-based tables: backslash, tab and line ends.
std::string escape_field(const std::string &text);
std::string unescape_field(std::string_view text);
