// Worker thread pool on pthreads. Flags and counters shared between threads
// are accessed through std::atomic_ref; each per-thread flag and chunk counter
// sits alone in a 64-byte slot so that threads do not share cache lines.
#include "cpub/threadpool.h"

#include <atomic>
#include <cstddef>
#include <thread>

#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/threadpool";

namespace {

constexpr size_t kSlot = 64;

inline void cpupause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// n slots of 64 bytes on a 64-byte boundary; raw receives the block to free.
char *allocslots(sysenv *sys, int32_t n, void **raw) {
  *raw = n > 0 ? sysenv_alloc(sys, kSrc, __LINE__, static_cast<size_t>(n) * kSlot + kSlot - 1, 1)
               : nullptr;
  if (!*raw) return nullptr;
  const uintptr_t a = reinterpret_cast<uintptr_t>(*raw);
  // Rounds up to a multiple of 64; the 63 spare bytes cover the largest shift. A block at 0x1010
  // gives slots at 0x1040.
  return reinterpret_cast<char *>((a + kSlot - 1) & ~static_cast<uintptr_t>(kSlot - 1));
}

// In mode 0, slot t holds the next chunk number of thread t; in mode 1, slot 0 is the counter for
// all threads and the others are unused.
inline int32_t &slot(threadsched *s, int32_t t) {
  return *reinterpret_cast<int32_t *>(s->slots + static_cast<size_t>(t) * kSlot);
}

inline std::atomic_ref<char> goflag(threadpool *p, int32_t t) {
  return std::atomic_ref<char>(p->goflags[static_cast<size_t>(t) * kSlot]);
}

inline std::atomic_ref<int32_t> aref(int32_t &x) { return std::atomic_ref<int32_t>(x); }

// The spin budget may be changed by the driver while workers wait.
inline int64_t spinof(threadpool *p) {
  return std::atomic_ref<int64_t>(p->spin).load(std::memory_order_relaxed);
}
inline void setspinof(threadpool *p, int64_t v) {
  std::atomic_ref<int64_t>(p->spin).store(v, std::memory_order_relaxed);
}

// Starting at t suits both modes: thread t begins with chunk t, and the shared counter in slot 0
// begins at 0.
void resetslots(threadsched *s, int32_t n) {
  for (int32_t t = 0; t < n; ++t) slot(s, t) = t;
}

void emptyjob(int32_t, int32_t, int32_t, void *) {}

// Runs the current job as thread t until it receives its empty piece.
void work(threadpool *p, int32_t t) {
  const threading_job job = p->job;
  void *user = p->jobuser;
  int32_t lo, hi;
  // The test comes after the call, so the job also sees the empty piece, even when the whole range
  // is empty.
  do {
    threadsched_next(p->sched, t, &lo, &hi);
    job(t, lo, hi, user);
  } while (lo != hi);
}

void *workerloop(void *arg) {
  auto *a = static_cast<threading_arg *>(arg);
  threadpool *p = a->pool;
  const int32_t t = a->t;
  for (;;) {
    // The acquire load of the go flag pairs with the release store in runworkers, which makes the
    // job, range and slots written before it visible here.
    auto ready = [&] {
      return aref(p->shutdown).load(std::memory_order_acquire) ||
             goflag(p, t).load(std::memory_order_acquire);
    };
    // Counting from 1 means a spin of 0 or 1 goes straight to blocking, while 1000 allows up to
    // 999 pauses.
    for (int64_t i = 1, m = spinof(p); i < m && !ready(); ++i) cpupause();
    if (!ready()) {
      // Flags are raised under startlock, so a wake-up cannot slip in between the check and the
      // wait.
      pthread_mutex_lock(&p->startlock);
      while (!ready()) pthread_cond_wait(&p->startcond, &p->startlock);
      pthread_mutex_unlock(&p->startlock);
    }
    // Must be cleared before the job runs. The caller cannot raise it again until remaining
    // reaches 0, so no later start is lost.
    goflag(p, t).store(0, std::memory_order_relaxed);
    if (aref(p->shutdown).load(std::memory_order_acquire)) return nullptr;
    work(p, t);
    // The count drops under donelock, so runworkers cannot see it as non-zero and then miss the
    // signal. Only the last worker, which reads the old value 1, signals.
    pthread_mutex_lock(&p->donelock);
    if (aref(p->remaining).fetch_sub(1, std::memory_order_acq_rel) == 1)
      pthread_cond_signal(&p->donecond);
    pthread_mutex_unlock(&p->donelock);
  }
}

// Runs a job on the first m workers (m = n for a fully built pool).
void runworkers(threadpool *p, int32_t m, threading_job job, void *user, int32_t start,
                int32_t end) {
  // Plain writes are enough here because the workers are idle until their go flags are raised
  // below. Only one thread at a time may start jobs on a pool.
  threadsched *s = p->sched;
  s->start = start;
  s->end = end;
  p->jobuser = user;
  p->job = job;
  resetslots(s, p->n);
  // With m < n, mode 0 leaves the chunks of the absent workers undone. threading_destroy may pass
  // fewer workers because its job is empty; threading_runall insists on a full pool.
  if (m < 2) {
    aref(p->remaining).store(0, std::memory_order_relaxed);
    work(p, 0);
    return;
  }
  // Set before any flag goes up, or a fast worker would decrement a stale count.
  aref(p->remaining).store(m - 1, std::memory_order_relaxed);
  pthread_mutex_lock(&p->startlock);
  for (int32_t t = 1; t < m; ++t) goflag(p, t).store(1, std::memory_order_release);
  pthread_cond_broadcast(&p->startcond);
  pthread_mutex_unlock(&p->startlock);

  work(p, 0);

  auto busy = [&] { return aref(p->remaining).load(std::memory_order_acquire) != 0; };
  // This m is the spin limit and hides the worker count of the same name.
  for (int64_t i = 1, m = spinof(p); i < m && busy(); ++i) cpupause();
  if (busy()) {
    pthread_mutex_lock(&p->donelock);
    while (busy()) pthread_cond_wait(&p->donecond, &p->donelock);
    pthread_mutex_unlock(&p->donelock);
  }
}

}  // namespace

// Turns a chunk number into a piece clamped to the range. With 3 threads, chunk 4 and range 0 to
// 20 in mode 0, thread 1 takes chunks 1 and 4, that is [4, 8) and [16, 20); chunk 7 would begin at
// 28, so it gets lo = hi = 20 and stops.
void threadsched_next(threadsched *s, int32_t t, int32_t *lo, int32_t *hi) {
  int64_t k;
  if (s->mode == 0) {
    k = slot(s, t);
    // No lock is needed, since during a job only thread t touches its slot.
    slot(s, t) += s->stride;
  } else {
    pthread_mutex_lock(&s->lock);
    // Each call takes a distinct number, so faster threads claim more chunks.
    k = slot(s, 0)++;
    pthread_mutex_unlock(&s->lock);
  }
  // 64-bit so that chunk numbers past the end cannot overflow.
  const int64_t a = static_cast<int64_t>(s->start) + k * s->chunk;
  const int64_t b = a + s->chunk;
  *lo = static_cast<int32_t>(a < s->end ? a : s->end);
  *hi = static_cast<int32_t>(b < s->end ? b : s->end);
}

void threadsched_create(sysenv *sys, threadsched **sched, int32_t n, int32_t *error) {
  *sched = nullptr;
  if (*error) return;
  auto *s = sysenv_allocn<threadsched>(sys, kSrc, __LINE__, 1);
  if (!s) {
    *error = 1;
    return;
  }
  s->slots = allocslots(sys, n, &s->slotsraw);
  // With n = 0 a null slots pointer is expected and not an error.
  if (!s->slots && n > 0) {
    sysenv_free(sys, kSrc, __LINE__, s);
    *error = 1;
    return;
  }
  s->mode = 0;
  s->start = s->end = 0;
  s->chunk = 1;
  s->stride = n;
  resetslots(s, n);
  pthread_mutex_init(&s->lock, nullptr);
  *sched = s;
}

void threadsched_destroy(sysenv *sys, threadsched **sched) {
  if (!sched || !*sched) return;
  pthread_mutex_destroy(&(*sched)->lock);
  sysenv_free(sys, kSrc, __LINE__, (*sched)->slotsraw);
  sysenv_free(sys, kSrc, __LINE__, *sched);
  *sched = nullptr;
}

// The pool is handed out before it is complete, so the pointers are nulled first and
// threading_destroy can free whatever exists.
void threading_create(sysenv *sys, threadpool **pool, int32_t n, int32_t *error) {
  *pool = nullptr;
  if (*error) return;
  sysenv_assert(sys, kSrc, __LINE__, n >= 1);
  auto *p = sysenv_allocn<threadpool>(sys, kSrc, __LINE__, 1);
  if (!p) {
    *error = 1;
    return;
  }
  *pool = p;
  p->sys = sys;
  p->threadargs = nullptr;
  p->sched = nullptr;
  p->threads = nullptr;
  p->goflags = nullptr;
  p->goflagsraw = nullptr;

  p->threadargs = sysenv_allocn<threading_arg>(sys, kSrc, __LINE__, static_cast<size_t>(n));
  if (!p->threadargs) *error = 1;
  if (!*error) {
    p->goflags = allocslots(sys, n, &p->goflagsraw);
    if (!p->goflags) *error = 1;
  }
  if (!*error) {
    p->threads = sysenv_allocn<pthread_t>(sys, kSrc, __LINE__, static_cast<size_t>(n));
    if (!p->threads) *error = 1;
  }

  p->syncbusy = 0;
  p->remaining = 0;
  p->n = n;
  p->started = 1;  // the caller
  p->shutdown = 0;
  p->spin = sysenv_getspincount(sys);
  // Initialised even after a failed allocation, because threading_destroy destroys these four
  // objects unconditionally.
  pthread_mutex_init(&p->startlock, nullptr);
  pthread_cond_init(&p->startcond, nullptr);
  pthread_mutex_init(&p->donelock, nullptr);
  pthread_cond_init(&p->donecond, nullptr);
  p->job = nullptr;
  p->jobuser = nullptr;
  if (*error) return;

  threadsched_create(sys, &p->sched, n, error);
  if (*error) return;

  // Every wait blocks at once unless threading_setspin asks otherwise.
  p->spin = 1;
  // Arguments and flags must be ready before the first pthread_create, as a new worker reads them
  // at once.
  for (int32_t t = 0; t < n; ++t) {
    p->threadargs[t].t = t;
    p->threadargs[t].pool = p;
    p->goflags[static_cast<size_t>(t) * kSlot] = 0;
  }
  for (int32_t t = 1; t < n; ++t) {
    if (pthread_create(&p->threads[t], nullptr, workerloop, &p->threadargs[t]) != 0) {
      *error = 3;
      return;
    }
    // Raised after each success: if creating worker 3 fails, started is 3, covering the caller and
    // workers 1 and 2, and only those two are joined.
    p->started = t + 1;
  }
}

void threading_destroy(threadpool **pool) {
  if (!pool || !*pool) return;
  threadpool *p = *pool;
  sysenv *sys = p->sys;
  // A closing empty job passes through every started worker once.
  if (p->sched && p->sched->slots) {
    // The last job may have left another schedule, so a plain interleaved one is set directly.
    p->sched->mode = 0;
    p->sched->stride = p->n;
    p->sched->chunk = 1;
    runworkers(p, p->started, emptyjob, nullptr, 0, p->n);
  }
  sysenv_assert(sys, kSrc, __LINE__, aref(p->remaining).load(std::memory_order_acquire) == 0);
  pthread_mutex_lock(&p->startlock);
  // Stored under startlock so that a worker about to block either sees it or receives the
  // broadcast.
  aref(p->shutdown).store(1, std::memory_order_release);
  pthread_cond_broadcast(&p->startcond);
  pthread_mutex_unlock(&p->startlock);
  // Only workers that were started are joined.
  for (int32_t t = 1; t < p->started; ++t) pthread_join(p->threads[t], nullptr);

  // Must follow the joins: a worker may still hold donelock just after remaining reaches 0.
  threadsched_destroy(sys, &p->sched);
  pthread_cond_destroy(&p->startcond);
  pthread_mutex_destroy(&p->startlock);
  pthread_cond_destroy(&p->donecond);
  pthread_mutex_destroy(&p->donelock);
  sysenv_free(sys, kSrc, __LINE__, p->goflagsraw);
  sysenv_free(sys, kSrc, __LINE__, p->threadargs);
  sysenv_free(sys, kSrc, __LINE__, p->threads);
  sysenv_free(sys, kSrc, __LINE__, p);
  *pool = nullptr;
}

// Call only between jobs, since workers read these fields without a lock. The setting stays for
// later jobs; a chunk of 0 would make every first piece empty and end the job without work.
void threading_setschedule(threadpool *pool, int32_t mode, int32_t chunk) {
  threadsched *s = pool->sched;
  s->mode = mode;
  s->chunk = chunk;
  s->stride = pool->n;
  resetslots(s, pool->n);
}

void threading_runall(threadpool *pool, threading_job job, void *user, int32_t start,
                      int32_t end) {
  // A pool whose creation failed part-way cannot run jobs.
  sysenv_assert(pool->sys, kSrc, __LINE__, pool->sched && pool->started == pool->n);
  runworkers(pool, pool->n, job, user, start, end);
}

// Passes an empty job through all workers and returns when they are done. A nested call returns at
// once, and the schedule is left at mode 0 with chunk 1.
void threading_syncall(threadpool *pool) {
  if (pool->syncbusy) return;
  const int64_t spin = spinof(pool);
  threading_setschedule(pool, 0, 1);
  // With a limit of 0, a wait that begins now blocks without spinning; the previous limit is put
  // back afterwards.
  setspinof(pool, 0);
  pool->syncbusy = 1;
  threading_runall(pool, emptyjob, nullptr, 0, 1);
  pool->syncbusy = 0;
  setspinof(pool, spin);
}

void threading_setspin(threadpool *pool, int64_t spin) { setspinof(pool, spin); }

int32_t threading_threadcount(const threadpool *pool) { return pool->n; }
