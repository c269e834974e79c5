/*
 * Adds elapsed seconds and work units to numbered slots of the caller's arrays, skipping any array
 * that is null. timeit_start saves the clock readings and the slot's totals; timeit_update and
 * timeit_stop then rewrite the slot as saved total plus elapsed amount. Stopping or updating an
 * idle timer does nothing.
 */
#include "cpub/timeit.h"

#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "cpub/wclock.h"

static const char *const kSrc = "src/cpub/timeit";

// The slot's values are recomputed from those saved at the start, so repeated
// updates during one timing charge the elapsed time once.
static void bringuptodate(timeit *t) {
  // With secs0 = 10 and t0 = 100, updates at 103 and 105 store 13 and then 15.
  if (t->secs) {
    double now;
    sysenv_gettime(t->sys, &now);
    t->secs[t->slot] = t->secs0 + (now - t->t0);
  }
  if (t->work) t->work[t->slot] = t->work0 + (wclock_read(t->sys, t->clock) - t->w0);
}

void timeit_init(timeit *t, sysenv *sys, wclock *clock, double *secs, int64_t *work,
                 int64_t *calls, int32_t slot) {
  *t = timeit{};
  t->sys = sys;
  t->clock = clock;
  t->secs = secs;
  t->work = work;
  t->calls = calls;
  t->slot = slot;
  t->running = 0;
}

void timeit_start(timeit *t) {
  sysenv_assert(t->sys, kSrc, __LINE__, !t->running);
  t->running = 1;
  if (t->secs) {
    sysenv_gettime(t->sys, &t->t0);
    // Anything else added to this slot while the timer runs is overwritten.
    t->secs0 = t->secs[t->slot];
  }
  if (t->work) {
    t->w0 = wclock_read(t->sys, t->clock);
    t->work0 = t->work[t->slot];
  }
  if (t->calls) ++t->calls[t->slot];
}

void timeit_stop(timeit *t) {
  if (!t->running) return;
  bringuptodate(t);
  t->running = 0;
}

void timeit_switch(timeit *t, int32_t slot) {
  // Has no effect on an idle timer, so a switch can also start one.
  timeit_stop(t);
  t->slot = slot;
  timeit_start(t);
}

void timeit_update(timeit *t) {
  if (t->running) bringuptodate(t);
}

void timeit_setslot(timeit *t, int32_t slot) {
  sysenv_assert(t->sys, kSrc, __LINE__, !t->running);
  t->slot = slot;
}

int32_t timeit_getslot(const timeit *t) { return t->slot; }

int32_t timeit_isrunning(const timeit *t) { return t->running; }
