// What the partition's nodes hold against what a run asks, so that a run that could never start is refused
// rather than left pending for ever.
#include "slurm_limits.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "child_process.h"
#include "run_folder.h"

namespace {

// "KEY=value" words of one record line.
std::string value_of(const std::string &line, const std::string &key) {
  std::istringstream in(line);
  // The character right after the key must be '=', so asking for "Default" does not pick up a word
  // such as "DefaultTime=NONE".
  for (std::string word; in >> word;)
    if (word.size() > key.size() && word.compare(0, key.size(), key) == 0 && word[key.size()] == '=')
      return word.substr(key.size() + 1);
  return "";
}

// At most nine digits, so the largest value, 999999999, still fits an int when callers convert it.
// Signs fail too, so a part that passes is never negative.
bool digits(const std::string &text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Whole items are compared, so "gpu" is not found in "gpu2,long".
bool in_list(const std::string &list, const std::string &name) {
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');)
    if (item == name) return true;
  return false;
}

std::string time_text(long minutes) {
  // Days are split off first and the hours taken modulo 24: 3000 minutes give 2 days, 2 hours and
  // 0 minutes, written "2-02:00:00".
  const long days = minutes / 1440, hours = minutes / 60 % 24, mins = minutes % 60;
  char buffer[64];
  if (days)
    std::snprintf(buffer, sizeof buffer, "%ld-%02ld:%02ld:00", days, hours, mins);
  else
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld:00", hours, mins);
  return buffer;
}

}  // namespace

long slurm_minutes(const std::string &text) {
  if (text == "UNLIMITED" || text == "INFINITE" || text == "infinite" || text == "unlimited") return -2;
  std::string rest = text;
  // -1 marks a text without a dash. "0-5" must still be read as days-hours (300 minutes), which is
  // why the test below is days >= 0.
  long days = -1;
  if (size_t dash = rest.find('-'); dash != std::string::npos) {
    if (!digits(rest.substr(0, dash))) return -1;
    days = std::atol(rest.substr(0, dash).c_str());
    rest = rest.substr(dash + 1);
  }
  std::vector<long> parts;
  std::istringstream in(rest);
  for (std::string part; std::getline(in, part, ':');) {
    if (!digits(part)) return -1;
    parts.push_back(std::atol(part.c_str()));
  }
  // getline yields no last part after a trailing colon, so "30:" would otherwise pass as "30". An
  // empty rest catches "2-".
  if (rest.empty() || rest.back() == ':' || parts.empty() || parts.size() > 3) return -1;
  long minutes = 0;
  // With a dash the first part is hours: "2-12:30:00" gives 2880 + 720 + 30 = 3630 minutes.
  // Without one, the number of parts decides what the first means.
  if (days >= 0) {
    // days-hours[:minutes[:seconds]]
    minutes = days * 1440 + parts[0] * 60 + (parts.size() > 1 ? parts[1] : 0) +
              (parts.size() > 2 && parts[2] > 0 ? 1 : 0);
  } else if (parts.size() == 1) {
    minutes = parts[0];
  } else if (parts.size() == 2) {
    // Any seconds add one whole minute: "30:01" gives 31.
    minutes = parts[0] + (parts[1] > 0 ? 1 : 0);  // minutes:seconds
  } else {
    minutes = parts[0] * 60 + parts[1] + (parts[2] > 0 ? 1 : 0);
  }
  return minutes;
}

long long slurm_megabytes(const std::string &text) {
  if (text.empty()) return -1;
  std::string number = text;
  // The size is scaled by a fraction, so K can divide while G and T multiply; a number without a
  // suffix is already megabytes.
  long long scale_num = 1, scale_den = 1;
  switch (std::toupper(static_cast<unsigned char>(text.back()))) {
    case 'K':
      scale_den = 1024;
      number.pop_back();
      break;
    case 'M':
      number.pop_back();
      break;
    case 'G':
      scale_num = 1024;
      number.pop_back();
      break;
    case 'T':
      scale_num = 1024 * 1024;
      number.pop_back();
      break;
    default:
      break;
  }
  if (!digits(number)) return -1;
  // Adding scale_den - 1 rounds up: "1025K" gives (1025 + 1023) / 1024 = 2. For the other units
  // scale_den is 1 and nothing is added.
  return (std::atoll(number.c_str()) * scale_num + scale_den - 1) / scale_den;
}

std::string impossible_request(const std::string &partitions, const std::string &nodes,
                               const std::string &partition, int cpus, const std::string &mem,
                               const std::string &time) {
  // The partition's record: the one named, else the default one.
  std::string name, max_time;
  for_each_line(partitions, [&](const std::string &line) {
    std::string n = value_of(line, "PartitionName");
    if (n.empty() || !(partition.empty() ? value_of(line, "Default") == "YES" : n == partition)) return true;
    name = n;
    max_time = value_of(line, "MaxTime");
    return false;
  });
  if (name.empty()) return "";
  // Text that cannot be read gives -1, which is below any node's memory, so the memory checks stay
  // quiet.
  const long long mem_mb = mem.empty() ? 0 : slurm_megabytes(mem);
  // The largest CPU count and the largest memory may belong to different nodes, so the CPUs of
  // nodes with enough memory are tracked apart. With nodes of 64 CPUs/128000 MB and 16 CPUs/512000
  // MB, 32 CPUs with 256G pass both single checks, yet the third figure is 16.
  int most_cpus = 0, most_cpus_with_mem = 0;
  long long most_mem = 0;
  // Stays false when no node record of the partition is readable; the zero maxima then refuse
  // nothing.
  bool any = false;
  for_each_line(nodes, [&](const std::string &line) {
    if (value_of(line, "NodeName").empty() || !in_list(value_of(line, "Partitions"), name)) return true;
    std::string c = value_of(line, "CPUEfctv");
    if (!digits(c)) c = value_of(line, "CPUTot");
    std::string m = value_of(line, "RealMemory");
    if (!digits(c) || !digits(m)) return true;
    any = true;
    const int node_cpus = std::atoi(c.c_str());
    const long long node_mem = std::atoll(m.c_str());
    most_cpus = std::max(most_cpus, node_cpus);
    most_mem = std::max(most_mem, node_mem);
    if (mem_mb <= node_mem) most_cpus_with_mem = std::max(most_cpus_with_mem, node_cpus);
    return true;
  });
  std::vector<std::string> problems;
  if (any && cpus > most_cpus)
    problems.push_back(std::to_string(cpus) + " CPUs asked, the most a node has is " +
                       std::to_string(most_cpus));
  if (any && mem_mb > most_mem)
    problems.push_back("-mem " + mem + " (" + std::to_string(mem_mb) + " MB) asked, the most a node has is " +
                       std::to_string(most_mem) + " MB");
  // Reported only when neither figure alone explains the refusal.
  if (any && problems.empty() && cpus > most_cpus_with_mem)
    problems.push_back(std::to_string(cpus) + " CPUs with -mem " + mem +
                       " asked, the most a node with that memory has is " +
                       std::to_string(most_cpus_with_mem) + " CPUs");
  const long asked = time.empty() ? -1 : slurm_minutes(time);
  // An absent MaxTime gives -1 and an unlimited one -2; both fail limit >= 0 below, so no time is
  // refused.
  const long limit = slurm_minutes(max_time);
  if (asked >= 0 && limit >= 0 && asked > limit)
    problems.push_back("-time " + time + " asked, the partition allows at most " + time_text(limit));
  if (problems.empty()) return "";
  std::string s = "no node of the partition " + name + " can run a task: ";
  for (size_t i = 0; i < problems.size(); ++i) s += (i ? "; " : "") + problems[i];
  return s;
}

std::string slurm_request_problem(const std::string &partition, int cpus, const std::string &mem,
                                  const std::string &time) {
  const std::string scontrol = find_on_path("scontrol");
  if (scontrol.empty()) return "";
  captured_run parts = run_captured({scontrol, "-o", "show", "partition"}, 10);
  captured_run nodes = run_captured({scontrol, "-o", "show", "node"}, 10);
  // Either query failing yields the same empty answer as a request that fits.
  if (parts.status != 0 || nodes.status != 0) return "";
  return impossible_request(parts.out, nodes.out, partition, cpus, mem, time);
}
