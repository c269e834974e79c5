/*
 * The tests check a work clock that adds up random and strided memory accesses, the strided ones
 * at a fraction of the weight. Sections can be excluded and may nest; inside one, a checked read
 * ends the process while a raw read still works.
 */
#include "cpub/wclock.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "cpub/sysenv.h"

namespace wclock_test_cpp {

sysenv *makesys() {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  sysenv_setmsgcallback(sys, 0, nullptr, [](void *, const char *t) { std::fputs(t, stderr); });
  return sys;
}

TEST(WorkClock, ReadingWeighsStridedAccesses) {
  sysenv *sys = makesys();
  wclock c;
  c.random = c.strided = 99;
  wclock_init(&c);
  EXPECT_EQ(wclock_read(sys, &c), 0);
  c.random = 10;
  c.strided = 100;
  // The result is 10 + (100 >> 5) = 13. For -33 the shift gives -2 and so 8, where a division
  // would truncate to -1 and give 9.
  EXPECT_EQ(wclock_read(sys, &c), 13);
  c.strided = -33;  // the shift rounds down
  EXPECT_EQ(wclock_read(sys, &c), 8);
  c.strided = 31;
  EXPECT_EQ(wclock_readraw(&c), 10);

  wclock_enter(&c);
  wclock_enter(&c);
  EXPECT_EQ(wclock_depth(&c), 2);
  EXPECT_EQ(c.excluded, 2);
  EXPECT_EQ(wclock_readraw(&c), 10);
  wclock_leave(&c);
  wclock_leave(&c);
  EXPECT_EQ(wclock_read(sys, &c), 10);
  sysenv_destroy(&sys);
}

TEST(WorkClockDeathTest, ReadInsideExcludedSectionIsFatal) {
  EXPECT_EXIT(
      {
        sysenv *sys = makesys();
        wclock c;
        wclock_init(&c);
        wclock_enter(&c);
        wclock_read(sys, &c);
      },
      testing::ExitedWithCode(255), "Assertion failed at src/cpub/wclock\\([0-9]+\\)");
}

}  // namespace wclock_test_cpp
