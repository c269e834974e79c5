#include "cpub/sysenv.h"

#include <gtest/gtest.h>

TEST(Sysenv, ZeroAndOverflowingRequestsGiveNull) {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sysenv_alloc(sys, "t", __LINE__, 0, 8), nullptr);
  EXPECT_EQ(sysenv_alloc(sys, "t", __LINE__, SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(sysenv_destroy(&sys), 0);
  EXPECT_EQ(sys, nullptr);
}
