// pixvue: image viewer, flipbook and container file analyser.
#include <cstdio>
#include <new>

#include "start_up.h"

int main(int argc, char **argv) {
  try {
    return pixvue_main(argc, argv);
  } catch (const std::bad_alloc &) {
    // Whatever was too large for this machine ends the run with a word, never with an abort.
    std::fprintf(stderr, "pixvue: out of memory\n");
    return 1;
  }
}
