/*
 * Keeps tallies of memory accesses in a caller-owned record; enter and leave must pair up, since
 * the checked read asserts depth 0.
 */
#include "cpub/wclock.h"

#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/wclock";

void wclock_init(wclock *clock) {
  clock->random = clock->strided = clock->unclassified = clock->excluded = 0;
  clock->depth = 0;
}

// Left-over strided accesses are dropped: random 10 and strided 95 give 12.
int64_t wclock_readraw(const wclock *clock) { return clock->random + (clock->strided >> 5); }

int64_t wclock_read(sysenv *sys, const wclock *clock) {
  sysenv_assert(sys, kSrc, __LINE__, clock->depth == 0);
  return wclock_readraw(clock);
}

void wclock_enter(wclock *clock) {
  ++clock->excluded;
  ++clock->depth;
}

void wclock_leave(wclock *clock) { --clock->depth; }

int32_t wclock_depth(const wclock *clock) { return clock->depth; }
