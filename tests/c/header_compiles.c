/* The public header compiles as strict C11 and the program links the shared library. */
#include "kovra.h"

#include <stdio.h>

int main(void) {
  kvrint32t major = KVR_VERSION_MAJOR;
  kvrint64t big = (kvrint64t)1 << 40;
  if (major < 0 || big <= 0) {
    return 1;
  }
  printf("kovra %d.%d.%d\n", KVR_VERSION_MAJOR, KVR_VERSION_MINOR, KVR_VERSION_REVISION);
  return 0;
}
