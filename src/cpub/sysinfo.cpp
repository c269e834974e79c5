// Bootstrap processor detection; the full version replaces it.
#include "cpub/sysinfo.h"

#include <unistd.h>

void sysenv_detectcpu(int32_t, sysenv_cpurecord *record) { *record = sysenv_cpurecord{}; }

int32_t cpu_countcores(sysenv *, int32_t *logical, int32_t *cores, int32_t *packages, int32_t) {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  *logical = *cores = n > 0 ? static_cast<int32_t>(n) : 1;
  *packages = 1;
  return 0;
}
