// Weftor's entry: the command line is checked before anything else; three names and no display that can
// be opened assemble without any window; otherwise the wxWidgets application.
#include <X11/Xlib.h>
#include <wx/app.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assembly_run.h"
#include "rok_startup.h"
#include "staged_output.h"
#include "weftor_app.h"

namespace {

// A display the toolkit can open: an X server that answers, or a Wayland session.
bool display_opens() {
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0') return true;
  const char *x = std::getenv("DISPLAY");
  if (x == nullptr || *x == '\0') return false;
  Display *d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  XCloseDisplay(d);
  return true;
}

// No words, or three names (further words ignored); an option or a name without its partners is a mistake.
bool command_line_valid(int argc, char **argv) {
  if (argc == 1) return true;
  if (argc < 4) return false;
  for (int i = 1; i <= 3; i++)
    if (argv[i][0] == '-' || argv[i][0] == '\0') return false;
  return true;
}

// The command-line run with no window: the same frame steps, one after another, with the log lines on
// standard output. Exit status 1 when the run was refused or any frame failed or was missing.
int run_without_window(const char *odd, const char *even, const char *output) {
  assembly_run run;
  run.set_from_names(odd, even, output);
  run.quit_when_done = true;
  if (!run.start(program_file())) {
    std::fprintf(stderr, "Weftor: %s\n", run.refusal.c_str());
    return 1;
  }
  size_t shown = 0;
  auto show_new = [&] {
    std::fputs(run.log.c_str() + shown, stdout);
    std::fflush(stdout);
    shown = run.log.size();
  };
  while (run.step()) show_new();
  show_new();
  return run.failures > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (!command_line_valid(argc, argv)) {
    std::fputs("Usage: Weftor [<odd field file> <even field file> <output frame file>]\n", stderr);
    return 1;
  }
  remove_staged_output_on_signals();
  if (argc > 3 && !display_opens()) return run_without_window(argv[1], argv[2], argv[3]);
  return wxEntry(argc, argv);
}
