// Slot timer: charges seconds and work-clock units to numbered slots of
// caller-owned arrays.
#ifndef KOVRA_CPUB_TIMEIT_H
#define KOVRA_CPUB_TIMEIT_H

#include <cstdint>

struct sysenv;
struct wclock;

struct timeit {
  sysenv *sys;
  wclock *clock;  // read for work
  double *secs;   // seconds per slot, or NULL
  int64_t *work;  // work-clock units per slot, or NULL
  int64_t *calls; // timings started per slot, or NULL
  int32_t slot;
  int32_t running;
  double t0;      // time value at start
  int64_t w0;     // work-clock reading at start
  double secs0;   // the slot's seconds at start
  int64_t work0;  // the slot's work at start
};

void timeit_init(timeit *t, sysenv *sys, wclock *clock, double *secs, int64_t *work,
                 int64_t *calls, int32_t slot);
void timeit_start(timeit *t);  // fatal when already running
void timeit_stop(timeit *t);
void timeit_switch(timeit *t, int32_t slot);
// Brings the running slot up to date and keeps timing.
void timeit_update(timeit *t);
void timeit_setslot(timeit *t, int32_t slot);  // fatal while running
int32_t timeit_getslot(const timeit *t);
int32_t timeit_isrunning(const timeit *t);

#endif  // KOVRA_CPUB_TIMEIT_H
