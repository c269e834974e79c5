// Processor identification and core counting.
#ifndef KOVRA_CPUB_SYSINFO_H
#define KOVRA_CPUB_SYSINFO_H

#include <cstdint>

struct sysenv;

// Filled by sysenv_detectcpu; only procid is used afterwards.
struct sysenv_cpurecord {
  int32_t procid;
  int32_t l1size;
  int32_t l2size;
  int32_t l3size;
  int32_t unused;
  int32_t hassse2;
  int32_t hassse3;
};

void sysenv_detectcpu(int32_t print, sysenv_cpurecord *record);
int32_t cpu_countcores(sysenv *sys, int32_t *logical, int32_t *cores, int32_t *packages,
                       int32_t print);

#endif  // KOVRA_CPUB_SYSINFO_H
