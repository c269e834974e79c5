/*
 * The tests run a timer that charges elapsed seconds, work units from a work clock and call counts
 * to a selected slot of three caller-owned arrays. An update charges what has accrued since the
 * last charge, a switch charges the old slot and moves on, and a stop closes the account.
 */
#include "cpub/timeit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "cpub/sysenv.h"
#include "cpub/systime.h"
#include "cpub/wclock.h"

namespace timeit_test_cpp {

class TimeitTest : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Messages go to stderr because the death tests match their pattern against what the child
    // process prints there.
    sysenv_setmsgcallback(sys, 0, nullptr, [](void *, const char *t) { std::fputs(t, stderr); });
    wclock_init(&clock);
    timeit_init(&t, sys, &clock, secs, work, calls, 1);
  }
  void TearDown() override { sysenv_destroy(&sys); }
  sysenv *sys = nullptr;
  wclock clock;
  // Slot 1 starts at nonzero totals, so a timer that overwrote instead of adding would be noticed.
  double secs[3] = {0, 100.0, 0};
  int64_t work[3] = {0, 1000, 0};
  int64_t calls[3] = {0, 0, 0};
  timeit t;
};

TEST_F(TimeitTest, UpdatesChargeTheElapsedTimeOnce) {
  double before, after;
  sysenv_gettime(sys, &before);
  timeit_start(&t);
  EXPECT_EQ(timeit_isrunning(&t), 1);
  for (int k = 0; k < 3; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clock.random += 5;
    timeit_update(&t);
  }
  sysenv_gettime(sys, &after);
  // Three sleeps of 20 ms give at least 0.06 s, and the outer clock readings bound the charge from
  // above. Work grows by 3 * 5, from 1000 to 1015.
  EXPECT_GE(secs[1], 100.0 + 0.06);
  EXPECT_LE(secs[1], 100.0 + (after - before));
  EXPECT_EQ(work[1], 1015);
  timeit_stop(&t);
  EXPECT_EQ(timeit_isrunning(&t), 0);
  EXPECT_EQ(calls[1], 1);
  const double charged = secs[1];
  timeit_stop(&t);  // not running: nothing
  timeit_update(&t);
  EXPECT_EQ(secs[1], charged);
}

TEST_F(TimeitTest, SwitchMovesToAnotherSlot) {
  timeit_start(&t);
  clock.random = 7;
  timeit_switch(&t, 2);
  EXPECT_EQ(timeit_getslot(&t), 2);
  EXPECT_EQ(work[1], 1007);
  // The first 7 units were charged to slot 1 at the switch, so slot 2 gets only 10 - 7 = 3.
  clock.random = 10;
  timeit_stop(&t);
  EXPECT_EQ(work[2], 3);
  EXPECT_EQ(calls[1], 1);
  EXPECT_EQ(calls[2], 1);
  EXPECT_GE(secs[2], 0.0);
  timeit_setslot(&t, 0);
  EXPECT_EQ(timeit_getslot(&t), 0);

  // Without arrays only the state changes.
  timeit bare;
  timeit_init(&bare, sys, &clock, nullptr, nullptr, nullptr, 0);
  timeit_start(&bare);
  timeit_stop(&bare);
  EXPECT_EQ(timeit_isrunning(&bare), 0);
}

using TimeitDeathTest = TimeitTest;

TEST_F(TimeitDeathTest, MisuseWhileRunningIsFatal) {
  timeit_start(&t);
  EXPECT_EXIT(timeit_start(&t), testing::ExitedWithCode(255),
              "Assertion failed at src/cpub/timeit\\([0-9]+\\)");
  EXPECT_EXIT(timeit_setslot(&t, 0), testing::ExitedWithCode(255),
              "Assertion failed at src/cpub/timeit\\([0-9]+\\)");
}

}  // namespace timeit_test_cpp
