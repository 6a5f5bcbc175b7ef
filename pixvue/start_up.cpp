// Start-up of the viewer: settings from the command line, then each file argument loaded and shown.
#include "start_up.h"

#include "viewer_state.h"

int pixvue_main(int argc, char **argv) { return 0; }
