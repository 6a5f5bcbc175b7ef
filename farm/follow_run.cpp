// Followers: followers.txt in the followed run's folder lists their folders; their arrays wait on its check.
#include "follow_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "check.h"
#include "child_process.h"
#include "run_state.h"
#include "slurm_engine.h"

namespace {

// Ties a run to the one it waits for. find_followed vets the target and add_follower notes the new
// run in the target's followers.txt, the state the later calls share. From there a Slurm follower
// is steered from outside: move_followers repoints its arrays after a resubmission and
// cancel_followers ends it after a failure. A local follower instead polls in wait_for_followed.
std::vector<std::string> array_jobs(const run_record &run) {
  std::vector<std::string> ids;
  for (const std::string &line : job_lines(run)) {
    std::istringstream in(line);
    std::string kind, id;
    in >> kind >> id;
    if (kind == "array" && !id.empty()) ids.push_back(id);
  }
  return ids;
}

// Calls each for the followers that still load and have no final status. Ended or removed runs
// stay listed but are passed over, and a missing list means no followers.
template <typename F>
void for_each_follower(const run_record &run, F each) {
  std::string text;
  if (!read_file(run.dir + "/followers.txt", text)) return;
  for_each_line(text, [&](const std::string &line) {
    run_record follower;
    std::string error;
    if (!line.empty() && load_run(unescape_field(line), follower, error) && final_status(follower) < 0)
      each(follower);
    return true;
  });
}

}  // namespace

bool find_followed(const std::string &target, run_record &followed, std::string &error) {
  std::string dir = find_run(target);
  if (dir.empty())
    return error = "no run named " + target + " to follow (runs are in " + runs_root() + ")", false;
  if (!load_run(dir, followed, error)) return false;
  // A negative status means the run has not ended and 0 that it ended well; both can be followed.
  int status = final_status(followed);
  if (status > 0)
    return error = "the run " + followed.id + " ended with frames missing (kovafarm status " + followed.id +
                   "); requeue it first",
           false;
  return true;
}

std::string followed_check_job(const run_record &followed) {
  if (followed.field("engine") == "local") return "";
  std::string check;
  // The last matching line wins, so a check job listed after earlier ones replaces them.
  for (const std::string &line : job_lines(followed)) {
    std::istringstream in(line);
    std::string kind, id;
    in >> kind >> id;
    // A run that ends in a movie has ended when its movie job has.
    if (kind == "check" || kind == "movie") check = id;
  }
  return check;
}

void add_follower(const run_record &followed, const run_record &follower) {
  // Append mode and a single write per line let several followers register at once without
  // overwriting each other.
  int fd = open((followed.dir + "/followers.txt").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string line = escape_field(follower.dir) + "\n";
  ssize_t n = write(fd, line.data(), line.size());
  (void)n;
  close(fd);
}

int wait_for_followed(const run_record &followed, const volatile int *stop) {
  int quiet_looks = 0;
  for (;;) {
    if (int status = final_status(followed); status >= 0) return status;
    if (stop && *stop) return -1;
    quiet_looks = engine_alive(followed) ? 0 : quiet_looks + 1;
    // Only three looks in a row without a live engine count as stopped; one live look resets the
    // count. The status is read again because the run may have written it since the look above.
    if (quiet_looks >= 3 && final_status(followed) < 0) return 1;
    for (int k = 0; k < 10 && !(stop && *stop); ++k) nap(0.1);
  }
}

void move_followers(const run_record &run, const std::string &check_job) {
  for_each_follower(run, [&](const run_record &follower) {
    if (follower.field("after_job").empty()) return;
    std::string scontrol = find_on_path("scontrol");
    // Slurm releases an afterok dependency only when the named job exits with 0, so a failing
    // check keeps these arrays waiting.
    for (const std::string &id : array_jobs(follower))
      run_captured({scontrol, "update", "JobId=" + id, "Dependency=afterok:" + check_job}, 30);
  });
}

void cancel_followers(const run_record &run) {
  // A local follower's engine waits on this run itself and sees how it ended.
  for_each_follower(run, [&](run_record &follower) {
    if (follower.field("engine") == "local") return;
    cancel_jobs(follower);
    std::string error;
    // The jobs are cancelled and the mark is set before the frames are counted. write_summary then
    // stores a final status, which makes later passes skip this follower.
    write_file_atomic(follower.dir + "/cancelled", "\n", error);
    run_verdict verdict = check_run(follower, false);
    write_summary(follower, verdict,
                  "cancelled (the run " + run.id + " it follows ended with frames missing)");
  });
}
