// pixvue: image viewer, flipbook and container file analyser.
#include <malloc.h>

#include <cstdio>
#include <new>

#include "start_up.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// LeakSanitizer's stop-the-world at exit crashes now and then ("Tracer caught signal 11") on the threads of
// the window system's libraries under load; memory errors are still caught in this program, leaks in the
// library tests.
extern "C" const char *__asan_default_options() {
  return "detect_leaks=0";
}
#endif
#endif

int main(int argc, char **argv) {
  // Every frame decoded allocates and frees the same few megabytes (the decoder's chunk buffers, the frame's
  // halves): kept in the heap they are reused, where fresh mappings would cost a page fault and a zeroed page
  // per 4 KB each time. Pictures larger than the threshold are still mapped and handed back on their own.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  try {
    return pixvue_main(argc, argv);
  } catch (const std::bad_alloc &) {
    // Whatever was too large for this machine ends the run with a word, never with an abort.
    std::fprintf(stderr, "pixvue: out of memory\n");
    return 1;
  }
}
