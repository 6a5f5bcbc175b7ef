// pixvue: image viewer, flipbook and container file analyser.
#include "start_up.h"

int main(int argc, char **argv) { return pixvue_main(argc, argv); }
