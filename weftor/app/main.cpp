// Weftor's entry: three names and no display assemble without any window; otherwise the wxWidgets
// application.
#include <wx/app.h>

#include <cstdio>
#include <cstdlib>

#include "assembly_run.h"
#include "rok_startup.h"
#include "weftor_app.h"

namespace {

bool has_display() {
  const char *x = std::getenv("DISPLAY"), *wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

// The command-line run with no window: the same frame steps, one after another, with the log lines on
// standard output. Exit status 1 when any frame failed.
int run_without_window(const char *odd, const char *even, const char *output) {
  assembly_run run;
  run.set_from_names(odd, even, output);
  run.quit_when_done = true;
  run.start(program_file());
  size_t shown = 0;
  while (run.step()) {
    std::fputs(run.log.c_str() + shown, stdout);
    std::fflush(stdout);
    shown = run.log.size();
  }
  return run.failures > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 3 && !has_display()) return run_without_window(argv[1], argv[2], argv[3]);
  return wxEntry(argc, argv);
}
