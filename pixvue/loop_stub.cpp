// Temporary window side until the viewing loop lands: no window opens and a loaded image ends its load cleanly.
#include <cstdio>
#include <cstdlib>

#include "viewer_state.h"

bool display_available() {
  const char *d = std::getenv("DISPLAY");
  return d && *d;
}

void screen_size(int &width, int &height) {
  width = 32768;
  height = 32768;
}

int run_viewing_loop() { return 0; }

int run_empty_window() { return 0; }

void message_box(const char *title, const char *text) { std::fprintf(stderr, "%s: %s\n", title, text); }
