// Memory figures from the kernel: /proc for what is held and free, the resource limit for what may be.
#include "memory_figures.h"

#include <sys/resource.h>

#include <cstdio>

namespace krender {
namespace {

// A "Name: value kB" line of a /proc file, in bytes; 0 when missing.
double proc_kilobytes(const char *file, const char *format) {
  FILE *f = std::fopen(file, "re");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, format, &kb) == 1) break;
  std::fclose(f);
  return kb * 1024;
}

}  // namespace

double process_bytes() {
  return proc_kilobytes("/proc/self/status", "VmSize: %lf kB");
}

double address_space_limit() {
  struct rlimit r;
  if (getrlimit(RLIMIT_AS, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 0;
  return double(r.rlim_cur);
}

double free_memory() {
  return proc_kilobytes("/proc/meminfo", "MemAvailable: %lf kB");
}

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, bytes < 10e6 ? "%.1f MB" : "%.0f MB", bytes / 1e6);
  return text;
}

std::string memory_state() {
  std::string held = "the process holds " + megabytes(process_bytes());
  if (double limit = address_space_limit(); limit > 0)
    return held + " of the " + megabytes(limit) + " it may use";
  return held + ", " + megabytes(free_memory()) + " more is free";
}

}  // namespace krender
