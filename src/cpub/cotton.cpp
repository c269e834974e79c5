// Parallel loops on a oneTBB task arena.
#include "cpub/cotton.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "cpub/intmath.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/cotton";

struct cotton_arena : tbb::task_arena {
  using tbb::task_arena::task_arena;
};

namespace {

// A loop that fails has no way to report: the process ends.
[[noreturn]] void ohno(int line) {
  std::printf("%s(%d): Oh no!\n", kSrc, line);
  std::fflush(stdout);
  std::exit(-1);
}

[[noreturn]] void nullpool(int line) {
  std::printf("%s(%d) cotton==NULL\n", kSrc, line);
  std::fflush(stdout);
  std::exit(-1);
}

template <typename F>
void guarded(int line, F &&f) {
  try {
    f();
  } catch (...) {
    ohno(line);
  }
}

bool parallelpool(const cottont *pool) { return pool && pool->numthreads > 1; }

// Stepped loop over indices of type I; arithmetic on the unsigned twin U so
// that neither the count nor the last step can overflow.
template <typename I, typename Body>
void steppedloop(cottont *pool, int32_t parallel, I first, I last, I step, Body body,
                 void *user, int line) {
  using U = std::make_unsigned_t<I>;
  guarded(line, [&] {
    if (first >= last) return;
    // A step below 1 would never end a serial loop.
    if (step < 1) ohno(line);
    const U span = static_cast<U>(last) - static_cast<U>(first);
    if (parallelpool(pool) && parallel && static_cast<U>(step) < span) {
      const U count = (span - 1) / static_cast<U>(step) + 1;
      pool->arena->execute([&] {
        tbb::parallel_for(tbb::blocked_range<U>(0, count, 1), [&](const tbb::blocked_range<U> &r) {
          for (U k = r.begin(); k != r.end(); ++k)
            body(static_cast<I>(static_cast<U>(first) + k * static_cast<U>(step)), user);
        });
      });
      return;
    }
    for (I i = first;;) {
      body(i, user);
      if (static_cast<U>(step) >= static_cast<U>(last) - static_cast<U>(i)) break;
      i = static_cast<I>(i + step);
    }
  });
}

}  // namespace

// The team's shared state. seq is twice the number of steps posted, odd
// while the leader rewrites the step's fields (read as a sequence lock);
// a slot holds the last step whose piece was taken, and the last whose
// piece has run.
struct cotton_team {
  struct alignas(64) slot {
    std::atomic<uint64_t> claimed{0}, finished{0};
  };
  alignas(64) std::atomic<uint64_t> seq{0};
  std::atomic<cotton_teampiece> fn{nullptr};
  std::atomic<void *> user{nullptr};
  std::atomic<int32_t> pieces{0};
  alignas(64) std::atomic<bool> quit{false};
  int32_t members = 1;
  slot slots[COTTON_TEAMPIECES];
};

namespace {

// Waits spin this many times (a few microseconds) before yielding the
// processor, so that a thread sharing a core with a spinning one, or a
// preempted member, costs its peers little.
const int32_t kTeamSpins = 256;

inline void teamwait(int32_t k) {
  if (k < kTeamSpins) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  } else {
    sched_yield();
  }
}

// Piece p of step `step`, when nobody has taken it yet.
void teamtake(cotton_team *team, int32_t p, uint64_t step, cotton_teampiece fn, void *user) {
  uint64_t c = team->slots[p].claimed.load(std::memory_order_relaxed);
  if (c >= step ||
      !team->slots[p].claimed.compare_exchange_strong(c, step, std::memory_order_acq_rel))
    return;
  fn(p, user);
  team->slots[p].finished.store(step, std::memory_order_release);
}

// The pieces of step `step` that member t can still take, its own first.
void teamclaim(cotton_team *team, int32_t t, uint64_t step, int32_t pieces, cotton_teampiece fn,
               void *user) {
  for (int32_t k = 0, p = t % pieces; k < pieces; ++k, p = p + 1 == pieces ? 0 : p + 1)
    teamtake(team, p, step, fn, user);
}

void teammember(cotton_team *team, int32_t t) {
  uint64_t seen = 0;
  for (;;) {
    uint64_t s = 0;
    cotton_teampiece fn = nullptr;
    void *user = nullptr;
    int32_t pieces = 0;
    for (int32_t k = 0;; ++k) {
      s = team->seq.load(std::memory_order_acquire);
      if (s != seen && !(s & 1)) {
        fn = team->fn.load(std::memory_order_relaxed);
        user = team->user.load(std::memory_order_relaxed);
        pieces = team->pieces.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (team->seq.load(std::memory_order_relaxed) == s) break;
        continue;
      }
      if (team->quit.load(std::memory_order_acquire)) return;
      teamwait(k);
    }
    seen = s;
    teamclaim(team, t, s / 2, pieces, fn, user);
  }
}

}  // namespace

void cotton_teamrun(cottont *pool, int32_t n, cotton_teamlead lead, void *user) {
  guarded(__LINE__, [&] {
    cotton_team team;
    const int32_t members =
        parallelpool(pool) ? std::min({n, pool->numthreads, COTTON_TEAMPIECES}) : 1;
    if (members < 2) {
      lead(&team, user);
      return;
    }
    team.members = members;
    pool->arena->execute([&] {
      tbb::task_group g;
      for (int32_t t = 1; t < members; ++t) g.run([&team, t] { teammember(&team, t); });
      lead(&team, user);
      team.quit.store(true, std::memory_order_release);
      g.wait();
    });
  });
}

void cotton_teamstep(cotton_team *team, int32_t pieces, cotton_teampiece fn, void *user) {
  if (pieces <= 0) return;
  if (team->members < 2) {
    for (int32_t p = 0; p < pieces; ++p) fn(p, user);
    return;
  }
  if (pieces > COTTON_TEAMPIECES) ohno(__LINE__);
  const uint64_t s = team->seq.load(std::memory_order_relaxed);
  team->seq.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  team->fn.store(fn, std::memory_order_relaxed);
  team->user.store(user, std::memory_order_relaxed);
  team->pieces.store(pieces, std::memory_order_relaxed);
  team->seq.store(s + 2, std::memory_order_release);
  const uint64_t step = s / 2 + 1;
  teamclaim(team, 0, step, pieces, fn, user);
  for (int32_t p = 0; p < pieces; ++p)
    for (int32_t k = 0; team->slots[p].finished.load(std::memory_order_acquire) < step; ++k)
      teamwait(k);
}

cottont *cotton_create(sysenv *sys, int32_t n) {
  sysenv_assert(sys, kSrc, __LINE__, n >= 0);
  auto *pool = sysenv_allocn<cottont>(sys, kSrc, __LINE__, 1);
  if (!pool) return nullptr;
  pool->sys = sys;
  pool->numthreads = n;
  pool->arena = nullptr;
  // One thread needs no arena: every loop then runs on the caller, and the
  // process never starts oneTBB's scheduler (its start-up searches for and
  // loads shared libraries).
  if (n == 1) return pool;
  auto *arena = new (std::nothrow) cotton_arena(n == 0 ? tbb::task_arena::automatic : n, 1,
                                                tbb::task_arena::priority::normal);
  if (!arena) {
    sysenv_free(sys, kSrc, __LINE__, pool);
    return nullptr;
  }
  arena->initialize();
  pool->numthreads = n > 1 ? n : arena->max_concurrency();
  pool->arena = arena;
  return pool;
}

void cotton_destroy(cottont **pool) {
  if (!pool || !*pool) return;
  cottont *p = *pool;
  if (p->arena) {
    if (p->arena->is_active()) p->arena->terminate();
    delete p->arena;
  }
  sysenv_free(p->sys, kSrc, __LINE__, p);
  *pool = nullptr;
}

void cotton_for32(cottont *pool, int32_t parallel, int32_t first, int32_t last, int32_t step,
                  cotton_body32 body, void *user) {
  steppedloop<int32_t>(pool, parallel, first, last, step, body, user, __LINE__);
}

void cotton_for64(cottont *pool, int32_t parallel, int64_t first, int64_t last, int64_t step,
                  cotton_body64 body, void *user) {
  steppedloop<int64_t>(pool, parallel, first, last, step, body, user, __LINE__);
}

void cotton_invoke32(cottont *pool, int32_t n, const cotton_invokefn *functions,
                     void *const *arguments) {
  guarded(__LINE__, [&] {
    if (n <= 0) return;
    if (!parallelpool(pool) || n == 1) {
      for (int32_t i = 0; i < n; ++i) functions[i](arguments[i]);
      return;
    }
    pool->arena->execute([&] {
      tbb::parallel_for(tbb::blocked_range<int32_t>(0, n, 1),
                        [&](const tbb::blocked_range<int32_t> &r) {
                          for (int32_t i = r.begin(); i != r.end(); ++i)
                            functions[i](arguments[i]);
                        });
    });
  });
}

void cotton_parallelrange(cottont *pool, int32_t lo, int32_t hi, int32_t grain, int32_t levels,
                          cotton_rangebody32 body, void *user) {
  cotton_recursivefor(pool, levels, lo, hi, grain, body, user);
}

void cotton_recursivefor(cottont *pool, int32_t levels, int32_t lo, int32_t hi, int32_t grain,
                         cotton_rangebody32 body, void *user) {
  guarded(__LINE__, [&] {
    if (!parallelpool(pool) || levels <= 0 ||
        static_cast<int64_t>(hi) - lo < 2 * static_cast<int64_t>(grain)) {
      body(levels, lo, hi, user);
      return;
    }
    // Midpoint rounded toward zero, formed without overflow.
    const auto mid = static_cast<int32_t>((static_cast<int64_t>(lo) + hi) / 2);
    pool->arena->execute([&] {
      tbb::parallel_invoke(
          [&] { cotton_recursivefor(pool, levels - 1, lo, mid, grain, body, user); },
          [&] { cotton_recursivefor(pool, levels - 1, mid, hi, grain, body, user); });
    });
  });
}

void cotton_parallelrange_i64(cottont *pool, int64_t lo, int64_t hi, int64_t grain,
                              int32_t levels, cotton_rangebody64 body, void *user) {
  cotton_recursivefor64(pool, levels, lo, hi, grain, body, user);
}

void cotton_recursivefor64(cottont *pool, int32_t levels, int64_t lo, int64_t hi, int64_t grain,
                           cotton_rangebody64 body, void *user) {
  guarded(__LINE__, [&] {
    if (!parallelpool(pool) || levels <= 0 || hi - lo < 2 * grain) {
      body(lo, hi, user);
      return;
    }
    // Halves rounded separately, so the sum cannot overflow.
    const int64_t mid = lo / 2 + hi / 2;
    pool->arena->execute([&] {
      tbb::parallel_invoke(
          [&] { cotton_recursivefor64(pool, levels - 1, lo, mid, grain, body, user); },
          [&] { cotton_recursivefor64(pool, levels - 1, mid, hi, grain, body, user); });
    });
  });
}

int32_t cotton_getnumthreads(const cottont *pool) {
  if (!pool) nullpool(__LINE__);
  return pool->numthreads;
}

int32_t cotton_getnumtasks(const cottont *pool) {
  if (!pool) nullpool(__LINE__);
  return pool->numthreads == 1 ? 1 : 2 * pool->numthreads;
}

int32_t cotton_getsplitlevels(const cottont *pool) {
  if (!pool) nullpool(__LINE__);
  return pool->numthreads == 1 ? 0 : intmath_ceillog2(2 * pool->numthreads);
}
