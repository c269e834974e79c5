/*
 * Reads the monotonic raw clock and the libc wall clock and does plain arithmetic on the results.
 * The double-second and the nanosecond functions both start from rawnow, so their readings share
 * one time base; the wtime functions count whole seconds of time() and must not be mixed with
 * them. A caller takes a reading, does its work, then asks for the difference or adds it to an
 * accumulator.
 */
#include "cpub/systime.h"

#include <atomic>
#include <cstdio>

#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/systime";

namespace {

timespec rawnow() {
  timespec ts{0, 0};
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);  // failure leaves zero: ignored
  return ts;
}

}  // namespace

void sysenv_gettime(sysenv *, double *t) {
  const timespec ts = rawnow();
  *t = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void sysenv_copytime(sysenv *, double *dst, const double *src) { *dst = *src; }

// With now given no clock is read, so several intervals can end at the same instant.
void sysenv_elapsed(sysenv *sys, double *out, const double *now, const double *start) {
  double t;
  if (now)
    t = *now;
  else
    sysenv_gettime(sys, &t);
  *out = t - *start;
}

void sysenv_addelapsed(sysenv *sys, double *acc, const double *now, const double *start) {
  double d;
  sysenv_elapsed(sys, &d, now, start);
  *acc += d;
}

double sysenv_addtime(sysenv *, double *acc, const double *t) { return *acc += *t; }

double sysenv_timeseconds(sysenv *, const double *t) { return *t; }

void sysenv_resettimer(sysenv *, double *t) { *t = 0.0; }

void sysenv_cleartimes(sysenv *, int32_t n, double *times) {
  for (int32_t i = 0; i < n; ++i) times[i] = 0.0;
}

int32_t sysenv_createtimer(sysenv *sys, double **p) {
  *p = static_cast<double *>(sysenv_calloc(sys, kSrc, __LINE__, 1, sizeof(double)));
  return *p ? 0 : 1;
}

// Clears *p after the free, which makes a second call do nothing.
void sysenv_deletetimer(sysenv *sys, double **p) {
  if (!*p) return;
  sysenv_free(sys, kSrc, __LINE__, *p);  // refuses the sysenv record itself
  *p = nullptr;
}

struct tm *sysenv_localtime(sysenv *, const time_t *calendar, struct tm *record) {
  return localtime_r(calendar, record);
}

void wtime_clear(double *t) { *t = 0.0; }
void wtime_copy(double *dst, const double *src) { *dst = *src; }
void wtime_now(double *t) { *t = static_cast<double>(time(nullptr)); }
// t holds the start on entry and the duration on return: 100 with an end of 130 becomes 30.
void wtime_since(double *t, const double *end) { *t = *end - *t; }
void wtime_add(double *acc, const double *t) { *acc += *t; }
void wtime_addelapsed(double *acc, const double *end, const double *start) {
  *acc += *end - *start;
}
double wtime_seconds(const double *t) { return *t; }
void wtime_format(const double *t, size_t size, char *buffer) {
  std::snprintf(buffer, size, "%.2f", *t);
}

void nsclock_reset(int64_t *acc) { *acc = 0; }

int64_t nsclock_now() {
  const timespec ts = rawnow();
  // The seconds are widened before the multiplication so the product is 64-bit: 2 s and 5 ns give
  // 2000000005.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t nsclock_since(int64_t start) { return nsclock_now() - start; }

void nsclock_atomicadd(int64_t *acc, int64_t v) {
  std::atomic_ref<int64_t>(*acc).fetch_add(v, std::memory_order_seq_cst);
}

void nsclock_atomicaccum(int64_t *acc, int64_t start) { nsclock_atomicadd(acc, nsclock_since(start)); }

int64_t nsclock_load(const int64_t *acc) {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  return __atomic_load_n(acc, __ATOMIC_SEQ_CST);
}

double nsclock_toseconds(int64_t ns) { return static_cast<double>(ns) * 1e-9; }
