/*
 * Checks an array of 32-bit atomic counters, first by single calls and then under contention from
 * eight threads. The threaded tests rely on increment and decrement returning the new value and on
 * no update getting lost. Threads are joined before the totals are read, so those reads see the
 * final values.
 */
#include "cpub/sysatomic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cpub/sysenv.h"

namespace sysatomic_test_cpp {

class SysatomicTest : public testing::Test {
 protected:
  // Debug level 10: destroying the sysenv reports any leaked block.
  void SetUp() override {
    sys = sysenv_create(1, 10, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  // The return value is 0 when no block is left, so a test that forgets sysatomic_destroy fails
  // here.
  void TearDown() override { EXPECT_EQ(sysenv_destroy(&sys), 0); }
  sysenv *sys = nullptr;
};

TEST_F(SysatomicTest, CreateSetAndCompareAndSwap) {
  sysatomic *empty = sysatomic_create(sys, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count, 0);
  sysatomic_destroy(&empty);
  EXPECT_EQ(empty, nullptr);
  // Destroying through a pointer that is already null is allowed.
  sysatomic_destroy(&empty);

  sysatomic *a = sysatomic_create(sys, 4);
  ASSERT_NE(a, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sysatomic_load(a, i), 0);
  const int32_t src[4] = {1, 5, 6, 9};
  // The range runs from the first index up to but not including the second, so 2, 2 writes
  // nothing.
  sysatomic_setrange(a, 2, 2, src);
  EXPECT_EQ(sysatomic_load(a, 2), 0);
  // The source is indexed by counter number: counters 1 and 2 get src[1] and src[2], not src[0]
  // and src[1].
  sysatomic_setrange(a, 1, 3, src);
  EXPECT_EQ(sysatomic_load(a, 0), 0);
  EXPECT_EQ(sysatomic_load(a, 1), 5);
  EXPECT_EQ(sysatomic_load(a, 2), 6);
  EXPECT_EQ(sysatomic_load(a, 3), 0);

  // The old value comes back either way, so a swap took place exactly when the result equals the
  // expected value, the third argument.
  EXPECT_EQ(sysatomic_cas(a, 1, 5, 7), 5);  // swapped
  EXPECT_EQ(sysatomic_load(a, 1), 7);
  EXPECT_EQ(sysatomic_cas(a, 2, 5, 7), 6);  // not swapped
  EXPECT_EQ(sysatomic_load(a, 2), 6);
  EXPECT_EQ(sysatomic_increment(a, 3), 1);
  EXPECT_EQ(sysatomic_decrement(a, 3), 0);
  EXPECT_EQ(sysatomic_decrement(a, 3), -1);
  sysatomic_destroy(&a);
}

TEST_F(SysatomicTest, ConcurrentUpdatesAreExact) {
  constexpr int kThreads = 8, kCounters = 64, kRounds = 20000;
  sysatomic *a = sysatomic_create(sys, kCounters);
  ASSERT_NE(a, nullptr);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([a, k] {
      for (int r = 0; r < kRounds; ++r) {
        // Each thread starts one counter further on, so threads keep meeting on the same counters.
        // A round adds 2 and takes 1 away, which makes the total 8 * 20000 = 160000.
        const int i = (r + k) % kCounters;
        sysatomic_increment(a, i);
        sysatomic_increment(a, i);
        sysatomic_decrement(a, i);
      }
    });
  for (auto &th : threads) th.join();
  int64_t total = 0;
  for (int i = 0; i < kCounters; ++i) total += sysatomic_load(a, i);
  EXPECT_EQ(total, int64_t{kThreads} * kRounds);
  sysatomic_destroy(&a);
}

TEST_F(SysatomicTest, ExactlyOneThreadBringsEachCounterToZero) {
  // The elimination-tree pattern: every child decrements its parent, and the
  // thread that reaches 0 carries on with the parent.
  constexpr int kThreads = 8, kCounters = 2000;
  sysatomic *a = sysatomic_create(sys, kCounters);
  ASSERT_NE(a, nullptr);
  // Each counter starts at the number of threads and each thread decrements it once, so it ends at
  // 0.
  std::vector<int32_t> children(kCounters, kThreads);
  sysatomic_setrange(a, 0, kCounters, children.data());
  std::vector<std::atomic<int>> winners(kCounters);
  std::atomic<int> go{0};
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k)
    threads.emplace_back([&] {
      // The threads spin until the last one has been created, so that they run through the
      // counters at the same time.
      while (!go.load()) {
      }
      for (int i = 0; i < kCounters; ++i)
        if (sysatomic_decrement(a, i) == 0) winners[i].fetch_add(1);
    });
  go = 1;
  for (auto &th : threads) th.join();
  for (int i = 0; i < kCounters; ++i) {
    ASSERT_EQ(winners[i].load(), 1) << "counter " << i;
    ASSERT_EQ(sysatomic_load(a, i), 0);
  }
  sysatomic_destroy(&a);
}

}  // namespace sysatomic_test_cpp
