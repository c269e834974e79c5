/*
 * These tests drive the thread pool from creation through scheduled jobs to shutdown, and its
 * scheduler once on its own. A job hands its callback half-open ranges of the index space, and the
 * tests collect those ranges, or sums over them, in per-worker slots. The collected results are
 * then compared with the expected split. Schedule mode 0 gives a split that can be predicted
 * exactly, while for mode 1 only full coverage is checked. Creation is also tried with an error
 * already set and with thread starts that fail.
 */
#include "cpub/threadpool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "cpub/sysenv.h"

namespace threadpool_test_cpp {

using Piece = std::pair<int32_t, int32_t>;
using Schedule = std::vector<std::vector<Piece>>;  // pieces per worker, in call order

// Each worker appends to the vector at its own index t, so the callback needs no lock. The outer
// vector must already have one entry per worker, because growing it here would race with the
// others.
void record(int32_t t, int32_t lo, int32_t hi, void *user) {
  (*static_cast<Schedule *>(user))[static_cast<size_t>(t)].push_back({lo, hi});
}

class Threadpool : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
  }
  void TearDown() override { sysenv_destroy(&sys); }

  threadpool *make(int32_t n) {
    threadpool *pool = nullptr;
    int32_t error = 0;
    // The error flag is both input and output: it has to be 0 on entry, since creation does
    // nothing when it is already set.
    threading_create(sys, &pool, n, &error);
    EXPECT_EQ(error, 0);
    return pool;
  }

  sysenv *sys = nullptr;
};

// In mode 0 the pieces go round robin. With 4 workers, chunk 1 and range 0 to 10, worker 1 gets 1,
// 5 and 9, then the empty piece {10, 10} that tells it the range is used up.
TEST_F(Threadpool, InterleavedSchedules) {
  const struct {
    int32_t n, chunk, start, end;
    Schedule want;
  } cases[] = {
      {1, 1, 0, 3, {{{0, 1}, {1, 2}, {2, 3}, {3, 3}}}},
      {4, 1, 0, 10,
       {{{0, 1}, {4, 5}, {8, 9}, {10, 10}},
        {{1, 2}, {5, 6}, {9, 10}, {10, 10}},
        {{2, 3}, {6, 7}, {10, 10}},
        {{3, 4}, {7, 8}, {10, 10}}}},
      {2, 3, 0, 10, {{{0, 3}, {6, 9}, {10, 10}}, {{3, 6}, {9, 10}, {10, 10}}}},
      {2, 1, 3, 7, {{{3, 4}, {5, 6}, {7, 7}}, {{4, 5}, {6, 7}, {7, 7}}}},
      {4, 1, 5, 5, {{{5, 5}}, {{5, 5}}, {{5, 5}}, {{5, 5}}}},
  };
  for (const auto &c : cases) {
    threadpool *pool = make(c.n);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(threading_threadcount(pool), c.n);
    threading_setschedule(pool, 0, c.chunk);
    // The same job twice: the schedule stays in force between jobs.
    for (int rep = 0; rep < 2; ++rep) {
      Schedule got(static_cast<size_t>(c.n));
      threading_runall(pool, record, &got, c.start, c.end);
      EXPECT_EQ(got, c.want) << "n=" << c.n << " chunk=" << c.chunk << " rep=" << rep;
    }
    threading_destroy(&pool);
    EXPECT_EQ(pool, nullptr);
  }
}

TEST_F(Threadpool, SharedCounterCoversRangeOnce) {
  for (int32_t n : {1, 2, 4}) {
    threadpool *pool = make(n);
    threading_setschedule(pool, 1, 7);
    Schedule got(static_cast<size_t>(n));
    threading_runall(pool, record, &got, 0, 1000);
    std::vector<int> seen(1000, 0);
    // Which worker gets which piece depends on timing, so the test counts how often each index was
    // seen instead of comparing schedules.
    for (const auto &pieces : got) {
      ASSERT_FALSE(pieces.empty());
      EXPECT_EQ(pieces.back(), Piece(1000, 1000));  // the last call, and only it, is empty
      for (size_t k = 0; k + 1 < pieces.size(); ++k) {
        EXPECT_LT(pieces[k].first, pieces[k].second);
        EXPECT_LE(pieces[k].second - pieces[k].first, 7);
        for (int32_t i = pieces[k].first; i < pieces[k].second; ++i) ++seen[i];
      }
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 1000) << n;
    threading_destroy(&pool);
  }
}

struct Sum {
  std::vector<int64_t> partial;  // one per worker
};

void addrange(int32_t t, int32_t lo, int32_t hi, void *user) {
  auto *s = static_cast<Sum *>(user);
  for (int32_t i = lo; i < hi; ++i) s->partial[static_cast<size_t>(t)] += i;
}

// Many short jobs with blocking waits and with spinning waits, then a
// wake-up of every worker; the pool must shut down clean.
TEST_F(Threadpool, ManyJobsBlockingAndSpinning) {
  for (int64_t spin : {int64_t{1}, int64_t{20000}}) {
    for (int round = 0; round < 5; ++round) {
      threadpool *pool = make(4);
      threading_setspin(pool, spin);
      threading_setschedule(pool, round % 2, 3);
      for (int job = 0; job < 200; ++job) {
        Sum s{std::vector<int64_t>(4, 0)};
        // Job 1 has end 8, so the workers together must sum 0 to 7, which is 8 * 7 / 2 = 28.
        const int32_t end = job * 7 + 1;
        threading_runall(pool, addrange, &s, 0, end);
        int64_t total = 0;
        for (int64_t v : s.partial) total += v;
        ASSERT_EQ(total, int64_t{end} * (end - 1) / 2);
      }
      threading_syncall(pool);
      // After the wake-up the schedule is back at mode 0 with chunk 1, whatever was set above,
      // while the spin count is kept.
      EXPECT_EQ(pool->sched->mode, 0);
      EXPECT_EQ(pool->sched->chunk, 1);
      EXPECT_EQ(pool->spin, spin);
      threading_destroy(&pool);
    }
  }
  threadpool *idle = make(3);  // destroyed without ever running a job
  threading_destroy(&idle);
  threading_destroy(&idle);  // NULL: ignored
}

TEST_F(Threadpool, CreateWithFlagSetDoesNothing) {
  // A non-null start value shows that creation itself stores the null pointer.
  threadpool *pool = reinterpret_cast<threadpool *>(this);
  int32_t error = 1;
  threading_create(sys, &pool, 4, &error);
  EXPECT_EQ(pool, nullptr);
  EXPECT_EQ(error, 1);
}

// Workers that cannot be started: flag 3, and teardown joins only the
// workers that exist (here none but the caller).
TEST_F(Threadpool, FailedThreadStartTearsDownClean) {
  pthread_attr_t saved, huge;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_init(&huge);
  pthread_attr_setstacksize(&huge, size_t{1} << 60);  // no stack of this size can be mapped
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  threadpool *pool = nullptr;
  int32_t error = 0;
  threading_create(sys, &pool, 4, &error);
  // The process-wide default is restored before the first check that can leave the test, or later
  // tests could not start threads.
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);
  if (error == 0) {
    threading_destroy(&pool);
    GTEST_SKIP() << "thread stacks of 2^60 bytes could be had";
  }
  EXPECT_EQ(error, 3);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->started, 1);
  threading_destroy(&pool);
  EXPECT_EQ(pool, nullptr);
}

TEST_F(Threadpool, StandAloneScheduler) {
  threadsched *s = nullptr;
  int32_t error = 0;
  threadsched_create(sys, &s, 3, &error);
  ASSERT_EQ(error, 0);
  ASSERT_NE(s, nullptr);
  // With no job running, the range is set by hand. Worker 2 of 3 gets index 2; its next turn would
  // be 5, which is the end, so it receives {5, 5} and the loop stops.
  s->start = 0;
  s->end = 5;
  std::vector<Piece> t2;
  int32_t lo, hi;
  do {
    threadsched_next(s, 2, &lo, &hi);
    t2.push_back({lo, hi});
  } while (lo != hi);
  EXPECT_EQ(t2, (std::vector<Piece>{{2, 3}, {5, 5}}));
  threadsched_destroy(sys, &s);
  EXPECT_EQ(s, nullptr);
  error = 1;
  threadsched_create(sys, &s, 3, &error);
  EXPECT_EQ(s, nullptr);
}

}  // namespace threadpool_test_cpp
