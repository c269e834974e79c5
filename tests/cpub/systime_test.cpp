#include "cpub/systime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "cpub/sysenv.h"

namespace systime_test_cpp {

TEST(TimeValues, ElapsedUsesGivenTimeOrTheClock) {
  double start = 10.0, now = 12.5, out = 0;
  sysenv_elapsed(nullptr, &out, &now, &start);
  EXPECT_EQ(out, 2.5);

  double t0;
  sysenv_gettime(nullptr, &t0);
  sysenv_elapsed(nullptr, &out, nullptr, &t0);
  EXPECT_GE(out, 0.0);
  EXPECT_LT(out, 60.0);
  double t1;
  sysenv_gettime(nullptr, &t1);
  EXPECT_GE(t1, t0);  // monotonic

  // Accumulates: the same start twice adds both differences.
  double acc = 1.0, later = 13.0;
  sysenv_addelapsed(nullptr, &acc, &now, &start);
  sysenv_addelapsed(nullptr, &acc, &later, &start);
  EXPECT_EQ(acc, 1.0 + 2.5 + 3.0);
  EXPECT_EQ(sysenv_addtime(nullptr, &acc, &start), 16.5);
  EXPECT_EQ(sysenv_timeseconds(nullptr, &acc), 16.5);
  sysenv_copytime(nullptr, &out, &acc);
  EXPECT_EQ(out, 16.5);
  sysenv_resettimer(nullptr, &out);
  EXPECT_EQ(out, 0.0);

  double times[3] = {1, 2, 3};
  sysenv_cleartimes(nullptr, 0, times);
  EXPECT_EQ(times[0], 1.0);
  sysenv_cleartimes(nullptr, 2, times);
  EXPECT_EQ(times[0] + times[1], 0.0);
  EXPECT_EQ(times[2], 3.0);
}

TEST(TimeValues, HeapTimerAndLocalTime) {
  sysenv *sys = sysenv_create(1, 10, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(sys, nullptr);
  double *p = nullptr;
  ASSERT_EQ(sysenv_createtimer(sys, &p), 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p, 0.0);
  sysenv_deletetimer(sys, &p);
  EXPECT_EQ(p, nullptr);
  sysenv_deletetimer(sys, &p);  // NULL does nothing
  EXPECT_EQ(sysenv_destroy(&sys), 0);  // nothing leaked

  const time_t t = 86400 * 365;
  struct tm rec;
  std::memset(&rec, 0, sizeof rec);
  ASSERT_EQ(sysenv_localtime(nullptr, &t, &rec), &rec);
  EXPECT_TRUE(rec.tm_year == 70 || rec.tm_year == 71);
}

TEST(TimeValues, WallTimes) {
  double t, end = 100.0, acc = 0.0;
  wtime_now(&t);
  EXPECT_GT(t, 1.6e9);
  t = 40.0;
  wtime_since(&t, &end);
  EXPECT_EQ(t, 60.0);
  wtime_add(&acc, &t);
  wtime_addelapsed(&acc, &end, &t);
  EXPECT_EQ(wtime_seconds(&acc), 100.0);
  char buf[16];
  wtime_format(&acc, sizeof buf, buf);
  EXPECT_STREQ(buf, "100.00");
  wtime_copy(&t, &acc);
  wtime_clear(&acc);
  EXPECT_EQ(acc, 0.0);
  EXPECT_EQ(t, 100.0);
}

TEST(NanosecondClock, AtomicAccumulationLosesNothing) {
  int64_t acc = 123;
  nsclock_reset(&acc);
  EXPECT_EQ(acc, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < 2; ++k)
    threads.emplace_back([&acc] {
      for (int i = 0; i < 1000000; ++i) nsclock_atomicadd(&acc, 1);
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(nsclock_load(&acc), 2000000);

  const int64_t start = nsclock_now();
  EXPECT_GE(nsclock_since(start), 0);
  nsclock_atomicaccum(&acc, start);
  EXPECT_GE(nsclock_load(&acc), 2000000);
  EXPECT_EQ(nsclock_toseconds(1500000000), 1.5);
}

}  // namespace systime_test_cpp

namespace systime_test_cpp {

TEST(TimeValuesDeathTest, DeletingTheSysenvAsATimerIsFatal) {
  EXPECT_EXIT(
      {
        sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
        sysenv_setmsgcallback(sys, 0, nullptr,
                              [](void *, const char *t) { std::fputs(t, stderr); });
        double *p = reinterpret_cast<double *>(sys);
        sysenv_deletetimer(sys, &p);
      },
      testing::ExitedWithCode(255), "Trying to free the sysenv");
}

}  // namespace systime_test_cpp
