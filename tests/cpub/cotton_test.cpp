#include "cpub/cotton.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/info.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "cpub/sysenv.h"

// Keeps a live arena reachable for the leak check of a dying child: the pool
// record itself lies in memory that the leak checker does not scan.
cotton_arena *cotton_keepalive = nullptr;

namespace cotton_test_cpp {

class Cotton : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sys, nullptr);
  }
  void TearDown() override { sysenv_destroy(&sys); }
  sysenv *sys = nullptr;
};

// Per-index visit counts and the threads that ran the bodies.
struct Visits {
  explicit Visits(size_t n) : count(n) {}
  std::vector<std::atomic<int>> count;
  std::mutex lock;
  std::vector<std::thread::id> threads;
  std::vector<int64_t> order;  // filled only by serial checks
  bool keeporder = false;
  std::atomic<int> inflight{0}, maxinflight{0};  // bodies running at one time
  void hit(int64_t i) {
    const int now = inflight.fetch_add(1) + 1;
    int seen = maxinflight.load();
    while (now > seen && !maxinflight.compare_exchange_weak(seen, now)) {
    }
    count[static_cast<size_t>(i)].fetch_add(1, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> g(lock);
      if (std::find(threads.begin(), threads.end(), std::this_thread::get_id()) == threads.end())
        threads.push_back(std::this_thread::get_id());
      if (keeporder) order.push_back(i);
    }
    inflight.fetch_sub(1);
  }
  // Indices first, first + step, ... below last were hit once, others never.
  bool exactly(int64_t first, int64_t last, int64_t step) const {
    for (size_t i = 0; i < count.size(); ++i) {
      const auto k = static_cast<int64_t>(i);
      const int want = k >= first && k < last && (k - first) % step == 0 ? 1 : 0;
      if (count[i].load() != want) return false;
    }
    return true;
  }
};

void hit32(int32_t i, void *user) { static_cast<Visits *>(user)->hit(i); }
void hit64(int64_t i, void *user) { static_cast<Visits *>(user)->hit(i); }

TEST_F(Cotton, ThreadCountsAndSplitLevels) {
  const struct {
    int32_t n, tasks, levels;
  } cases[] = {{1, 1, 0}, {2, 4, 2}, {3, 6, 3}, {4, 8, 3}, {5, 10, 4}, {8, 16, 4}};
  for (const auto &c : cases) {
    cottont *pool = cotton_create(sys, c.n);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(cotton_getnumthreads(pool), c.n);
    EXPECT_EQ(cotton_getnumtasks(pool), c.tasks) << c.n;
    EXPECT_EQ(cotton_getsplitlevels(pool), c.levels) << c.n;
    cotton_destroy(&pool);
    EXPECT_EQ(pool, nullptr);
  }
  cottont *pool = cotton_create(sys, 0);
  EXPECT_EQ(cotton_getnumthreads(pool), tbb::info::default_concurrency());
  cotton_destroy(&pool);
  cotton_destroy(&pool);  // NULL: ignored
}

TEST_F(Cotton, SteppedLoopsVisitEachIndexOnce) {
  const int64_t size = 100000;
  const struct {
    int64_t first, last, step;
  } ranges[] = {{0, size, 1}, {0, 10, 3}, {5, size, 7}, {0, 1, 1}, {9, 9, 1}, {9, 4, 1}, {3, 4, 5}};
  for (int32_t n : {1, 2, 8}) {
    cottont *pool = cotton_create(sys, n);
    for (const auto &r : ranges) {
      Visits v32(size), v64(size);
      cotton_for32(pool, 1, static_cast<int32_t>(r.first), static_cast<int32_t>(r.last),
                   static_cast<int32_t>(r.step), hit32, &v32);
      cotton_for64(pool, n > 1, r.first, r.last, r.step, hit64, &v64);
      EXPECT_TRUE(v32.exactly(r.first, r.last, r.step))
          << "n=" << n << " [" << r.first << "," << r.last << ") step " << r.step;
      EXPECT_TRUE(v64.exactly(r.first, r.last, r.step));
      EXPECT_LE(v32.maxinflight.load(), n);
      if (n == 1 || r.last - r.first <= r.step) {
        EXPECT_LE(v32.threads.size(), 1u);
        if (!v32.threads.empty()) {
          EXPECT_EQ(v32.threads[0], std::this_thread::get_id());
        }
      }
    }
    cotton_destroy(&pool);
  }
  Visits none(size);  // no pool: a plain loop
  cotton_for32(nullptr, 1, 0, 1000, 1, hit32, &none);
  EXPECT_TRUE(none.exactly(0, 1000, 1));
}

TEST_F(Cotton, SerialRunsInOrderOnTheCaller) {
  cottont *wide = cotton_create(sys, 8);
  cottont *one = cotton_create(sys, 1);
  for (auto [pool, parallel] : {std::pair{wide, 0}, std::pair{one, 1}}) {
    Visits v(2000);
    v.keeporder = true;
    cotton_for32(pool, parallel, 0, 2000, 1, hit32, &v);
    ASSERT_EQ(v.order.size(), 2000u);
    EXPECT_TRUE(std::is_sorted(v.order.begin(), v.order.end()));
    ASSERT_EQ(v.threads.size(), 1u);
    EXPECT_EQ(v.threads[0], std::this_thread::get_id());
  }
  cotton_destroy(&wide);
  cotton_destroy(&one);
}

struct Nest {
  cottont *pool;
  Visits *v;
};

void inner(int32_t i, void *user) { static_cast<Nest *>(user)->v->hit(i); }

void outer(int32_t i, void *user) {
  auto *nest = static_cast<Nest *>(user);
  cotton_for32(nest->pool, 1, i * 1000, (i + 1) * 1000, 1, inner, nest);
}

TEST_F(Cotton, NestedLoopsOnOnePool) {
  for (int32_t n : {1, 2, 8}) {
    cottont *pool = cotton_create(sys, n);
    Visits v(64000);
    Nest nest{pool, &v};
    cotton_for32(pool, 1, 0, 64, 1, outer, &nest);
    EXPECT_TRUE(v.exactly(0, 64000, 1)) << n;
    EXPECT_LE(v.maxinflight.load(), n);
    cotton_destroy(&pool);
  }
}

using Piece = std::tuple<int64_t, int64_t, int64_t>;  // (levels, lo, hi)
struct Pieces {
  std::mutex lock;
  std::vector<Piece> got;
  void add(int64_t levels, int64_t lo, int64_t hi) {
    std::lock_guard<std::mutex> g(lock);
    got.emplace_back(levels, lo, hi);
  }
  std::vector<Piece> sorted() {
    std::sort(got.begin(), got.end(),
              [](const Piece &a, const Piece &b) { return std::get<1>(a) != std::get<1>(b) ? std::get<1>(a) < std::get<1>(b) : std::get<2>(a) < std::get<2>(b); });
    return got;
  }
};

void piece32(int32_t levels, int32_t lo, int32_t hi, void *user) {
  static_cast<Pieces *>(user)->add(levels, lo, hi);
}
void piece64(int64_t lo, int64_t hi, void *user) { static_cast<Pieces *>(user)->add(-1, lo, hi); }

TEST_F(Cotton, RangeHalving) {
  cottont *pool = cotton_create(sys, 4);
  const struct {
    int32_t levels, lo, hi, grain;
    std::vector<Piece> want;
  } cases[] = {
      {2, 0, 100, 1, {{0, 0, 25}, {0, 25, 50}, {0, 50, 75}, {0, 75, 100}}},
      {3, 0, 10, 4, {{2, 0, 5}, {2, 5, 10}}},  // pieces below 2 x grain stop early
      {5, 10, 17, 4, {{5, 10, 17}}},
      {3, 7, 7, 1, {{3, 7, 7}}},
      {0, 0, 100, 1, {{0, 0, 100}}},
      {1, -9, 4, 1, {{0, -9, -2}, {0, -2, 4}}},
  };
  for (const auto &c : cases) {
    Pieces p;
    cotton_parallelrange(pool, c.lo, c.hi, c.grain, c.levels, piece32, &p);
    EXPECT_EQ(p.sorted(), c.want) << c.levels << " [" << c.lo << "," << c.hi << ")";
  }
  Pieces p64;
  cotton_parallelrange_i64(pool, 3, 9, 1, 1, piece64, &p64);
  EXPECT_EQ(p64.sorted(), (std::vector<Piece>{{-1, 3, 5}, {-1, 5, 9}}));
  Pieces odd;
  cotton_recursivefor64(pool, 1, 1, 3, 1, piece64, &odd);
  EXPECT_EQ(odd.sorted(), (std::vector<Piece>{{-1, 1, 1}, {-1, 1, 3}}));
  // Large 64-bit bounds split without overflow.
  Pieces big;
  const int64_t top = INT64_MAX - 1;
  cotton_recursivefor64(pool, 1, top - 10, top, 1, piece64, &big);
  EXPECT_EQ(big.sorted(), (std::vector<Piece>{{-1, top - 10, top - 5}, {-1, top - 5, top}}));
  cotton_destroy(&pool);

  Pieces serial;  // one thread: a single call with the levels unchanged
  cottont *one = cotton_create(sys, 1);
  cotton_recursivefor(one, 3, 0, 100, 1, piece32, &serial);
  EXPECT_EQ(serial.sorted(), (std::vector<Piece>{{3, 0, 100}}));
  cotton_destroy(&one);
}

void bump(void *arg) { static_cast<std::atomic<int> *>(arg)->fetch_add(1); }

TEST_F(Cotton, InvokeCallsEachFunctionOnce) {
  for (int32_t n : {1, 2, 8}) {
    cottont *pool = cotton_create(sys, n);
    std::vector<std::atomic<int>> hits(50);
    std::vector<cotton_invokefn> fns(50, bump);
    std::vector<void *> args;
    for (auto &h : hits) args.push_back(&h);
    cotton_invoke32(pool, 50, fns.data(), args.data());
    cotton_invoke32(pool, 0, fns.data(), args.data());
    for (auto &h : hits) EXPECT_EQ(h.load(), 1);
    cotton_destroy(&pool);
  }
}

// A run of steps where each piece reads what every piece wrote in the step
// before: x_{s+1}[p] = sum_q x_s[q] + p + s over a step's pieces (the count
// changes from step to step; unsigned, so the sums wrap), with visit counts
// and the threads that ran.
struct TeamRun {
  std::vector<int32_t> counts;  // pieces per step
  uint64_t x[2][COTTON_TEAMPIECES] = {};
  int32_t step = 0, prev = 1;
  std::vector<std::atomic<int>> visits = std::vector<std::atomic<int>>(COTTON_TEAMPIECES);
  std::atomic<int> bad{0};  // a piece run more than once in a step
  std::mutex lock;
  std::vector<std::thread::id> threads;
};

void teampiece(int32_t p, void *user) {
  auto *r = static_cast<TeamRun *>(user);
  const uint64_t *in = r->x[r->step % 2];
  uint64_t sum = static_cast<uint64_t>(p + r->step);
  for (int32_t q = 0; q < r->prev; ++q) sum += in[q];
  r->x[(r->step + 1) % 2][p] = sum;
  if (r->visits[p].fetch_add(1) != 0) r->bad.store(1);
  std::lock_guard<std::mutex> g(r->lock);
  if (std::find(r->threads.begin(), r->threads.end(), std::this_thread::get_id()) ==
      r->threads.end())
    r->threads.push_back(std::this_thread::get_id());
}

void teamlead(cotton_team *team, void *user) {
  auto *r = static_cast<TeamRun *>(user);
  for (const int32_t pieces : r->counts) {
    for (auto &v : r->visits) v.store(0);
    cotton_teamstep(team, pieces, teampiece, r);
    for (int32_t p = 0; p < COTTON_TEAMPIECES; ++p)
      if (r->visits[p].load() != (p < pieces ? 1 : 0)) r->bad.store(1);
    r->prev = pieces;
    ++r->step;
  }
}

// Every piece of every step once, each seeing the step before whole, on
// teams smaller and larger than the pool and with pieces fewer and more than
// the members; the serial result. No pool, a pool of one thread and a team
// of one run every piece on the caller.
TEST_F(Cotton, TeamStepsRunEachPieceOnceInOrder) {
  std::vector<int32_t> counts;
  for (int32_t s = 0; s < 400; ++s) counts.push_back(std::vector<int32_t>{1, 3, 4, 10, 64}[s % 5]);
  TeamRun ref;
  ref.counts = counts;
  cotton_teamrun(nullptr, 8, teamlead, &ref);
  ASSERT_EQ(ref.bad.load(), 0);
  EXPECT_EQ(ref.threads.size(), 1u);
  for (const int32_t threads : {1, 4})
    for (const int32_t n : {1, 2, 4, 9}) {
      cottont *pool = cotton_create(sys, threads);
      TeamRun r;
      r.counts = counts;
      cotton_teamrun(pool, n, teamlead, &r);
      EXPECT_EQ(r.bad.load(), 0) << threads << " " << n;
      EXPECT_EQ(std::memcmp(r.x, ref.x, sizeof r.x), 0) << threads << " " << n;
      EXPECT_LE(r.threads.size(), static_cast<size_t>(std::min(threads, n)));
      if (threads == 1 || n == 1) {
        ASSERT_EQ(r.threads.size(), 1u);
        EXPECT_EQ(r.threads[0], std::this_thread::get_id());
      }
      cotton_destroy(&pool);
    }
}

struct Blocker {
  cottont *pool;
  std::atomic<int> done{0};
  TeamRun run;
};

void teamthenrelease(void *arg) {
  auto *b = static_cast<Blocker *>(arg);
  cotton_teamrun(b->pool, 2, teamlead, &b->run);
  b->done.store(1);
}

// Not a wait of the pool's: this thread takes no task meanwhile. Bounded,
// should the scheduler run it before the team on the same thread.
void waitforteam(void *arg) {
  auto *b = static_cast<Blocker *>(arg);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!b->done.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
}

// A member that never starts is not waited for: on a pool of two threads,
// the other one waits until the team has finished, so the leader runs every
// piece. Afterwards no thread keeps spinning.
TEST_F(Cotton, TeamNeedsNoMemberAndLeavesNoSpinner) {
  cottont *pool = cotton_create(sys, 2);
  Blocker b;
  b.pool = pool;
  b.run.counts.assign(50, 4);
  const cotton_invokefn fns[2] = {teamthenrelease, waitforteam};
  void *const args[2] = {&b, &b};
  cotton_invoke32(pool, 2, fns, args);
  EXPECT_EQ(b.done.load(), 1);
  EXPECT_EQ(b.run.bad.load(), 0);
  EXPECT_EQ(b.run.threads.size(), 1u);
  // A team on four threads, then the process's processor time over a pause.
  cottont *wide = cotton_create(sys, 4);
  TeamRun r;
  r.counts.assign(2000, 4);
  cotton_teamrun(wide, 4, teamlead, &r);
  EXPECT_EQ(r.bad.load(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto cpu = [] {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + 1e-9 * ts.tv_nsec;
  };
  const double c0 = cpu();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LT(cpu() - c0, 0.05);
  cotton_destroy(&wide);
  cotton_destroy(&pool);
}

void throwing(int32_t i, void *) {
  if (i == 77) throw std::runtime_error("body failed");
}

// stdout is where the message goes; send it to stderr for the matcher.
TEST_F(Cotton, FailuresEndTheProcess) {
  EXPECT_EXIT((dup2(2, 1), cotton_for32(nullptr, 1, 0, 1000, 1, throwing, nullptr)),
              testing::ExitedWithCode(255), "src/cpub/cotton\\([0-9]+\\): Oh no!");
  EXPECT_EXIT((dup2(2, 1), cotton_getnumtasks(nullptr)), testing::ExitedWithCode(255),
              "cotton==NULL");
  cottont *pool = cotton_create(sys, 4);
  cotton_keepalive = pool->arena;
  EXPECT_EXIT((dup2(2, 1), cotton_for32(pool, 1, 0, 1000, 1, throwing, nullptr)),
              testing::ExitedWithCode(255), "Oh no!");
  // A step below 1 would never end: refused the same way.
  EXPECT_EXIT((dup2(2, 1), cotton_for64(pool, 1, 0, 10, 0, hit64, nullptr)),
              testing::ExitedWithCode(255), "Oh no!");
  cotton_keepalive = nullptr;
  cotton_destroy(&pool);
}

}  // namespace cotton_test_cpp
