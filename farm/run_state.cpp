// A run's state from its folder and its engine.
#include "run_state.h"

#include <cstdlib>
#include <ctime>

#include "local_engine.h"
#include "slurm_engine.h"

int final_status(const run_record &run) {
  std::string text;
  // A missing status.txt and an empty one both count as not ended.
  if (!read_file(run.dir + "/status.txt", text) || text.empty()) return -1;
  return std::atoi(text.c_str());
}

bool engine_alive(const run_record &run) {
  if (run.field("engine") == "local") return local_engine_alive(run, nullptr);
  bool alive = true;
  if (!jobs_alive(run, alive)) return true;
  return alive;
}

void nap(double seconds) {
  // The fraction goes in as nanoseconds, which must stay below one second: 2.5 becomes 2 s and
  // 500000000 ns.
  timespec t{long(seconds), long((seconds - long(seconds)) * 1e9)};
  nanosleep(&t, nullptr);
}
