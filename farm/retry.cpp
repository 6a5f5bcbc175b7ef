// Retries: the next try's argument vector is the chunk's own with its frames cut down to the missing ones.
// A render keeps one kovabatch range (from the first to the last missing frame) and adds -rep when frames
// made lie in between, so that they are kept; a conversion lists exactly the missing frames.
#include "retry.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "partial_files.h"
#include "slurm_reasons.h"

namespace {

// How a try failed: its exit status and the program's first line that says an error or a failure (else its
// last line; kovafarm's own header and footer left out). Tries that fail the same way give the same text.
std::string failure_of(const run_record &run, const chunk_row &chunk, int attempt) {
  std::string text;
  if (!read_file(chunk_log_path(run, chunk, attempt), text)) return "";
  std::string last, first_error;
  for_each_line(text, [&](const std::string &line) {
    if (line.empty() || line.rfind("kovafarm: ", 0) == 0) return true;
    last = line;
    std::string lower = line;
    for (char &c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("error") != std::string::npos || lower.find("failed") != std::string::npos)
      first_error = line;
    return first_error.empty();
  });
  return std::to_string(read_exit_record(run, chunk.index, attempt)) + "\n" +
         (first_error.empty() ? last : first_error);
}

size_t word_at(const std::vector<std::string> &argv, const std::string &flag) {
  for (size_t i = 1; i + 1 < argv.size(); ++i)
    if (argv[i] == flag) return i;
  return argv.size();
}

std::vector<std::string> retry_argv(const run_record &run, const chunk_row &chunk, const chunk_verdict &v) {
  std::vector<std::string> argv = load_chunk_argv(run, chunk.index);
  std::vector<size_t> missing;
  for (size_t k = 0; k < chunk.frames.size(); ++k)
    if (std::find(v.missing.begin(), v.missing.end(), chunk.frames[k].label) != v.missing.end())
      missing.push_back(k);
  if (missing.empty()) return argv;
  if (run.field("kind") == "render") {
    if (argv.size() < 8 || argv[2] != "-s" || argv[4] != "-e") return argv;
    // The chunk's words come first: program -render -s S -e E -b B [-se SE -be BE].
    const frame_item &first = chunk.frames[missing.front()], &last = chunk.frames[missing.back()];
    argv[3] = sequence_number(first.frame);
    argv[5] = sequence_number(last.frame);
    if (size_t se = word_at(argv, "-se"), be = word_at(argv, "-be"); se == 8 && be == 10)
      argv[9] = sequence_number(std::strtod(argv[9].c_str(), nullptr) +
                                double(missing.front()) * std::strtod(argv[11].c_str(), nullptr));
    const bool made_between = missing.back() - missing.front() + 1 != missing.size();
    if (made_between && std::find(argv.begin(), argv.end(), "-rep") == argv.end())
      argv.insert(argv.begin() + 8, "-rep");
    return argv;
  }
  // A conversion ends with -r IN -R OUT input output.
  if (argv.size() < 7) return argv;
  size_t r = argv.size() - 6;
  if (argv[r] != "-r" || argv[r + 2] != "-R") return argv;
  std::string in, out;
  for (size_t k : missing) {
    in += (in.empty() ? "" : ",") + sequence_number(chunk.frames[k].frame);
    out += (out.empty() ? "" : ",") + sequence_number(chunk.frames[k].out_frame);
  }
  argv[r + 1] = in;
  argv[r + 3] = out;
  return argv;
}

}  // namespace

int run_tries_allowed(const run_record &run) {
  return 1 + run.number("retries") + run.number("requeued_tries");
}

bool prepare_retry(const run_record &run, const chunk_row &chunk, const chunk_verdict &verdict,
                   std::string &error) {
  for (const std::string &path : verdict.broken) unlink(path.c_str());
  return save_retry_argv(run, chunk.index, chunk.tries + 1, retry_argv(run, chunk, verdict), error);
}

bool failed_the_same_way(const run_record &run, int chunk) {
  return access((run.dir + "/exit/chunk-" + std::to_string(chunk) + ".repeated").c_str(), F_OK) == 0;
}

std::vector<int> chunks_to_retry(const run_record &run, const run_verdict &verdict) {
  remove_partial_files(run);
  std::vector<int> again;
  const int tries_allowed = run_tries_allowed(run);
  for (const chunk_verdict &v : verdict.chunks) {
    if (v.made == v.asked) continue;
    const chunk_row *row = find_chunk(run, v.index);
    if (!row || row->tries >= tries_allowed) continue;
    if (!retried_after_slurm_ending(run, v.index, row->tries)) continue;
    std::string error;
    if (row->tries >= 2) {
      std::string now = failure_of(run, *row, row->tries);
      if (!now.empty() && now == failure_of(run, *row, row->tries - 1)) {
        write_file_atomic(run.dir + "/exit/chunk-" + std::to_string(v.index) + ".repeated", now + "\n",
                          error);
        continue;
      }
    }
    // Broken files would be kept by -rep: they go, so that the retry makes them again.
    prepare_retry(run, *row, v, error);
    again.push_back(v.index);
  }
  return again;
}
