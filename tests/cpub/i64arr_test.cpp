/*
 * Checks 64-bit array helpers by taking two arrays from one environment, permuting, filling and
 * partly copying them, then freeing both before the environment goes.
 */
#include "cpub/i64arr.h"

#include <gtest/gtest.h>

#include "cpub/sysenv.h"

namespace i64arr_test_cpp {

TEST(I64arr, AllocateCopyFillPermute) {
  sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(sys, nullptr);
  int64_t *x = i64arr_calloc(sys, "test", __LINE__, 3);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x[2], 0);
  x[0] = 10;
  x[1] = 20;
  x[2] = 30;
  const int32_t perm[] = {2, 0, 1};
  int64_t scratch[3];
  // Slot i receives the old x[perm[i]], so perm {2, 0, 1} turns 10, 20, 30 into 30, 10, 20. The
  // scratch array has room for the same three elements.
  i64arr_permute(3, x, perm, scratch);
  EXPECT_EQ(x[0], 30);
  EXPECT_EQ(x[1], 10);
  EXPECT_EQ(x[2], 20);
  i64arr_permute(0, x, perm, scratch);
  EXPECT_EQ(x[0], 30);
  int64_t *y = i64arr_alloc(sys, "test", __LINE__, 3);
  i64arr_fill(3, -1, y);
  EXPECT_EQ(y[2], -1);
  i64arr_copy(2, x, y);
  EXPECT_EQ(y[1], 10);
  EXPECT_EQ(y[2], -1);
  i64arr_free(sys, "test", __LINE__, &x);
  i64arr_free(sys, "test", __LINE__, &y);
  EXPECT_EQ(x, nullptr);
  sysenv_destroy(&sys);
}

}  // namespace i64arr_test_cpp
