// Recording and ending the process groups of local tasks.
#include "task_groups.h"

#include "run_state.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace {

// The process's start time in clock ticks since boot (field 22 of /proc/PID/stat); empty when it is gone.
std::string start_time(pid_t pid) {
  std::string text;
  if (!read_file("/proc/" + std::to_string(pid) + "/stat", text)) return "";
  // The program name in field 2 may itself hold spaces and parentheses, so counting starts after
  // the last ")". The next word is field 3, and the loop leaves field 22 in field.
  size_t paren = text.rfind(')');
  if (paren == std::string::npos) return "";
  std::istringstream in(text.substr(paren + 1));
  std::string field;
  for (int k = 3; k <= 22 && in >> field; ++k) {
  }
  return field;
}

bool group_alive(pid_t group) {
  // Signal 0 sends nothing and only tests whether the group exists; EPERM means it does but may
  // not be signalled.
  return kill(-group, 0) == 0 || errno == EPERM;
}

struct recorded_group {
  int chunk = 0, attempt = 0;
  pid_t group = 0;
};

}  // namespace

void record_task_group(const run_record &run, int chunk, int attempt, pid_t pid) {
  std::string error;
  mkdir((run.dir + "/groups").c_str(), 0755);
  // Stored as "PID TICKS". If the leader is already gone the second word is missing, and
  // live_groups then skips the record.
  write_file_atomic(run.dir + "/groups/chunk-" + std::to_string(chunk) + ".try" + std::to_string(attempt),
                    std::to_string(pid) + " " + start_time(pid) + "\n", error);
}

namespace {

std::vector<recorded_group> live_groups(const run_record &run) {
  std::vector<recorded_group> live;
  for (const chunk_row &c : run.chunks)
    for (int attempt = 1; attempt <= c.tries; ++attempt) {
      std::string text;
      if (read_exit_record(run, c.index, attempt) >= 0 ||
          !read_file(run.dir + "/groups/chunk-" + std::to_string(c.index) + ".try" + std::to_string(attempt),
                     text))
        continue;
      std::istringstream in(text);
      long pid = 0;
      std::string started;
      // A pid of 1 or less must never reach kill(-pid): -1 would signal every process we may
      // signal, and 0 our own group. A different start time means the number now belongs to
      // another process.
      if (!(in >> pid >> started) || pid <= 1 || start_time(pid_t(pid)) != started) continue;
      live.push_back({c.index, attempt, pid_t(pid)});
    }
  return live;
}

}  // namespace

bool has_task_groups_left(const run_record &run) {
  return !live_groups(run).empty();
}

std::vector<std::string> end_task_groups(const run_record &run) {
  std::vector<recorded_group> live = live_groups(run);
  // All groups get TERM before any waiting, so they share one wait of at most 60 x 0.05 = 3 s.
  for (const recorded_group &g : live) kill(-g.group, SIGTERM);
  for (int k = 0; k < 60; ++k) {
    bool any = false;
    for (const recorded_group &g : live) any = any || group_alive(g.group);
    if (!any) break;
    nap(0.05);
  }
  std::vector<std::string> ended;
  for (const recorded_group &g : live) {
    if (group_alive(g.group)) kill(-g.group, SIGKILL);
    // Records 128 + 15 = 143 even where KILL was needed; with an exit record the try no longer
    // counts as live.
    write_exit_record(run, g.chunk, g.attempt, 128 + SIGTERM);
    ended.push_back("chunk " + std::to_string(g.chunk) + " try " + std::to_string(g.attempt) +
                    " (process group " + std::to_string(g.group) + ")");
  }
  return ended;
}
