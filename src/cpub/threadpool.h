// Worker thread pool: a fixed set of pthreads that run one job at a time over
// an integer range, the calling thread taking part as worker 0. The range is
// cut into chunks that the workers claim in a fixed interleaved order
// (mode 0) or from a shared counter (mode 1).
#ifndef KOVRA_CPUB_THREADPOOL_H
#define KOVRA_CPUB_THREADPOOL_H

#include <pthread.h>

#include <cstdint>

struct sysenv;

// job(thread number, lo, hi, user): called repeatedly on disjoint pieces
// [lo, hi); each worker's last call has lo = hi = end.
typedef void (*threading_job)(int32_t t, int32_t lo, int32_t hi, void *user);

struct threadsched {
  int32_t mode;    // 0 interleaved, 1 shared counter
  int32_t start;   // first index of the current job
  int32_t end;     // end (exclusive) of the current job
  int32_t chunk;   // chunk size
  int32_t stride;  // step of a thread's chunk number in mode 0
  pthread_mutex_t lock;
  char *slots;     // n slots of 64 bytes: an int32 chunk number at the start of each
  void *slotsraw;  // the allocated block behind slots
};

struct threading_arg {
  int32_t t;
  struct threadpool *pool;
};

struct threadpool {
  sysenv *sys;
  threading_arg *threadargs;
  threadsched *sched;
  int32_t n;  // workers, the caller included
  pthread_mutex_t startlock;
  pthread_cond_t startcond;
  pthread_mutex_t donelock;
  pthread_cond_t donecond;
  pthread_t *threads;  // entry t for worker t >= 1
  char *goflags;       // n slots of 64 bytes: a byte at the start of each
  void *goflagsraw;    // the allocated block behind goflags
  int32_t shutdown;
  int32_t remaining;  // workers 1 .. n-1 still on the current job
  int64_t spin;       // a wait spins at most spin - 1 times before blocking
  int32_t syncbusy;
  void *jobuser;
  threading_job job;
  int32_t started;  // workers running, the caller included (n after a full creation)
};

// Error flag: 1 out of memory, 3 a thread could not be started; nothing is
// done when the flag is already non-zero. A partly built pool is returned for
// threading_destroy.
void threading_create(sysenv *sys, threadpool **pool, int32_t n, int32_t *error);
void threading_destroy(threadpool **pool);
void threading_setschedule(threadpool *pool, int32_t mode, int32_t chunk);
void threading_runall(threadpool *pool, threading_job job, void *user, int32_t start,
                      int32_t end);
void threading_syncall(threadpool *pool);
void threading_setspin(threadpool *pool, int64_t spin);
int32_t threading_threadcount(const threadpool *pool);

void threadsched_create(sysenv *sys, threadsched **sched, int32_t n, int32_t *error);
void threadsched_destroy(sysenv *sys, threadsched **sched);
void threadsched_next(threadsched *sched, int32_t t, int32_t *lo, int32_t *hi);

#endif  // KOVRA_CPUB_THREADPOOL_H
