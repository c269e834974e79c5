/* Example host program: reads a problem file, solves it and prints the result. */
#include "kovra.h"

#include <stdio.h>

int main(int argc, char **argv) {
  const char *file = argc > 1 ? argv[1] : "examples/data/afiro.mps";
  printf("Kovra %d.%d.%d\n", KVR_VERSION_MAJOR, KVR_VERSION_MINOR, KVR_VERSION_REVISION);
  printf("Problem file: %s\n", file);
  printf("Reading and solving problems is not available yet.\n");
  return 0;
}
