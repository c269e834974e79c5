#include "cpub/dynload.h"

void *dynload_open(const char *soname, const char *plain) {
  void *h = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!h && plain) h = dlopen(plain, RTLD_NOW | RTLD_LOCAL);
  return h;
}
