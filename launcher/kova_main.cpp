// kova, the graphical launcher: its entry.
#include "kova_instance.h"

int main(int argc, char **argv) { return kova_main(argc, argv); }
