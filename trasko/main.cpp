// trasko: the image converter's entry point.
#include "driver.h"

int main(int argc, char **argv) {
  run_trasko(argc, argv);
}
