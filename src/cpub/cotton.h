// Parallel loops on a oneTBB task arena. Every loop blocks its caller until
// all bodies have run, the caller taking part; with no pool or a pool of one
// thread the loops run as plain loops on the calling thread. Bodies may start
// nested loops on the same pool. An exception in a loop ends the process.
#ifndef KOVRA_CPUB_COTTON_H
#define KOVRA_CPUB_COTTON_H

#include <cstdint>

struct sysenv;

// A oneTBB task arena (defined in cotton.cpp).
struct cotton_arena;

struct cottont {
  sysenv *sys;
  int32_t numthreads;  // the arena's maximum concurrency, at least 1
  cotton_arena *arena;  // null for a one-thread pool
};

typedef void (*cotton_body32)(int32_t i, void *user);
typedef void (*cotton_body64)(int64_t i, void *user);
typedef void (*cotton_invokefn)(void *arg);
// (levels left when the piece stopped being split, lo, hi, user)
typedef void (*cotton_rangebody32)(int32_t levels, int32_t lo, int32_t hi, void *user);
typedef void (*cotton_rangebody64)(int64_t lo, int64_t hi, void *user);

// n threads (0: oneTBB's default concurrency); NULL when out of memory.
cottont *cotton_create(sysenv *sys, int32_t n);
void cotton_destroy(cottont **pool);

// body(i, user) for i = first, first + step, ... below last (first >= 0, step >= 1).
void cotton_for32(cottont *pool, int32_t parallel, int32_t first, int32_t last, int32_t step,
                  cotton_body32 body, void *user);
void cotton_for64(cottont *pool, int32_t parallel, int64_t first, int64_t last, int64_t step,
                  cotton_body64 body, void *user);
// functions[i](arguments[i]) for 0 <= i < n.
void cotton_invoke32(cottont *pool, int32_t n, const cotton_invokefn *functions,
                     void *const *arguments);
// Cover [lo, hi) by halving at most `levels` times, never below 2 x grain.
void cotton_parallelrange(cottont *pool, int32_t lo, int32_t hi, int32_t grain, int32_t levels,
                          cotton_rangebody32 body, void *user);
void cotton_recursivefor(cottont *pool, int32_t levels, int32_t lo, int32_t hi, int32_t grain,
                         cotton_rangebody32 body, void *user);
void cotton_parallelrange_i64(cottont *pool, int64_t lo, int64_t hi, int64_t grain,
                              int32_t levels, cotton_rangebody64 body, void *user);
void cotton_recursivefor64(cottont *pool, int32_t levels, int64_t lo, int64_t hi, int64_t grain,
                           cotton_rangebody64 body, void *user);

// A team for runs of many short steps, where a task launch per step would
// cost more than the step: up to n threads of the pool stay on the run,
// spinning briefly and then yielding between steps. lead(team, user) runs on
// the caller and posts the steps; cotton_teamstep calls fn(piece, user) for
// 0 <= piece < pieces (pieces <= COTTON_TEAMPIECES) and returns once all have
// run. Member t first takes piece t, then any left, the caller (member 0)
// among them: a member that never starts or is preempted is not waited for,
// so what a piece computes must not depend on the thread that runs it. The
// members leave when lead returns; lead should start no other loops on the
// pool, whose threads are busy with the team. With no pool, a pool of one
// thread or n < 2 no thread starts and each step runs its pieces in order on
// the caller.
#define COTTON_TEAMPIECES 64
struct cotton_team;
typedef void (*cotton_teamlead)(cotton_team *team, void *user);
typedef void (*cotton_teampiece)(int32_t piece, void *user);
void cotton_teamrun(cottont *pool, int32_t n, cotton_teamlead lead, void *user);
void cotton_teamstep(cotton_team *team, int32_t pieces, cotton_teampiece fn, void *user);

int32_t cotton_getnumthreads(const cottont *pool);
// Pieces a caller should cut its work into: 1, or 2 x numthreads.
int32_t cotton_getnumtasks(const cottont *pool);
// Halving levels that yield at least 2 x numthreads pieces.
int32_t cotton_getsplitlevels(const cottont *pool);

#endif  // KOVRA_CPUB_COTTON_H
