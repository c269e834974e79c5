// Work clock: a deterministic count of memory work read in place of time, so
// that limits and callbacks do not depend on the machine's speed.
#ifndef KOVRA_CPUB_WCLOCK_H
#define KOVRA_CPUB_WCLOCK_H

#include <cstdint>

struct sysenv;

struct wclock {
  int64_t reserved;      // not used by the clock operations
  int64_t random;        // random memory accesses
  int64_t strided;       // strided memory accesses (32 count as one random)
  int64_t unclassified;  // accesses of unclassified kind
  int64_t excluded;      // excluded sections entered
  int32_t depth;         // excluded sections open
};

void wclock_init(wclock *clock);
// random + (strided >> 5); asserts that no excluded section is open.
int64_t wclock_read(sysenv *sys, const wclock *clock);
int64_t wclock_readraw(const wclock *clock);
void wclock_enter(wclock *clock);
void wclock_leave(wclock *clock);
int32_t wclock_depth(const wclock *clock);

#endif  // KOVRA_CPUB_WCLOCK_H
