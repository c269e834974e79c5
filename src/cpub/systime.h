// Time values (double seconds of the monotonic raw clock), whole-second wall
// times, and nanosecond counters with atomic accumulation.
#ifndef KOVRA_CPUB_SYSTIME_H
#define KOVRA_CPUB_SYSTIME_H

#include <ctime>
#include <cstddef>
#include <cstdint>

struct sysenv;

// Time values; the sysenv may be NULL except where a block is allocated or freed.
void sysenv_gettime(sysenv *sys, double *t);
void sysenv_copytime(sysenv *sys, double *dst, const double *src);
// out = (now, or the current time when NULL) − start.
void sysenv_elapsed(sysenv *sys, double *out, const double *now, const double *start);
// acc += (now, or the current time when NULL) − start.
void sysenv_addelapsed(sysenv *sys, double *acc, const double *now, const double *start);
double sysenv_addtime(sysenv *sys, double *acc, const double *t);
double sysenv_timeseconds(sysenv *sys, const double *t);
void sysenv_resettimer(sysenv *sys, double *t);
void sysenv_cleartimes(sysenv *sys, int32_t n, double *times);
// A zeroed time value on the heap: 0, or 1 when memory is short.
int32_t sysenv_createtimer(sysenv *sys, double **p);
void sysenv_deletetimer(sysenv *sys, double **p);
// Local broken-down time of a calendar time, copied into record; NULL on failure.
struct tm *sysenv_localtime(sysenv *sys, const time_t *calendar, struct tm *record);

// Wall-clock times in whole seconds (libc time).
void wtime_clear(double *t);
void wtime_copy(double *dst, const double *src);
void wtime_now(double *t);
void wtime_since(double *t, const double *end);  // t = end − t
void wtime_add(double *acc, const double *t);
void wtime_addelapsed(double *acc, const double *end, const double *start);
double wtime_seconds(const double *t);
void wtime_format(const double *t, size_t size, char *buffer);

// Nanosecond counters of the monotonic raw clock.
void nsclock_reset(int64_t *acc);
int64_t nsclock_now();
int64_t nsclock_since(int64_t start);
// Safe from many threads on one counter.
void nsclock_atomicadd(int64_t *acc, int64_t v);
void nsclock_atomicaccum(int64_t *acc, int64_t start);
// Full fence, then the counter.
int64_t nsclock_load(const int64_t *acc);
double nsclock_toseconds(int64_t ns);

#endif  // KOVRA_CPUB_SYSTIME_H
