/*
 * Pins the results of integer logarithms, roots, powers and clamps at the points where rounding or
 * saturation sets in. The tests share no state; they are mostly tables of input and expected
 * result, and the 32-bit and 64-bit variants run on the same rows so that they cannot drift apart.
 */
#include "cpub/intmath.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace intmath_test_cpp {

TEST(Intmath, CeilLog2FamiliesAgreeAndDifferAtZero) {
  struct Case {
    int64_t a;
    int32_t pos;  // ceillog2pos: -1 for a <= 0
    int32_t log;  // ceillog2: -1 for a < 0, 0 for a < 2
  };
  const Case cases[] = {{-5, -1, -1},   {0, -1, 0},     {1, 0, 0},         {2, 1, 1},
                        {3, 2, 2},      {4, 2, 2},      {5, 3, 3},         {1023, 10, 10},
                        {1024, 10, 10}, {1025, 11, 11}, {1 << 30, 30, 30}, {INT32_MAX, 31, 31}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(intmath_ceillog2pos(static_cast<int32_t>(c.a)), c.pos);
    EXPECT_EQ(intmath_ceillog2pos_i64(c.a), c.pos);
    EXPECT_EQ(intmath_ceillog2(static_cast<int32_t>(c.a)), c.log);
    EXPECT_EQ(intmath_ceillog2_i64(c.a), c.log);
    // Negative rows stay out because the cast to unsigned would turn -5 into 2^64 - 5, whose
    // rounded-up logarithm is 64 and not -1.
    if (c.a >= 0) {
      EXPECT_EQ(intmath_ceillog2_u64(static_cast<uint64_t>(c.a)), c.log);
    }
  }
  EXPECT_EQ(intmath_ceillog2_i64((int64_t{1} << 62) + 1), 63);
  EXPECT_EQ(intmath_ceillog2_u64(UINT64_MAX), 64);
  EXPECT_EQ(intmath_ceillog2pos_i64(int64_t{1} << 31), 31);
}

TEST(Intmath, CeilLog10) {
  // Results round up: 11 gives 2 because 10^1 is too small, and INT64_MAX, about 9.22 * 10^18,
  // gives 19.
  const int64_t cases[][2] = {{-1, -1},       {0, 0},   {1, 0},
                              {2, 1},         {10, 1},  {11, 2},
                              {100, 2},       {101, 3}, {1000000000000000000, 18},
                              {INT64_MAX, 19}};
  for (const auto &c : cases) EXPECT_EQ(intmath_ceillog10_i64(c[0]), c[1]) << c[0];
}

TEST(Intmath, SquareRoots) {
  // Exact roots only: 9 gives 3, while 8 and negative inputs give -1.
  const int64_t isqrt[][2] = {
      {9, 3},         {8, -1},  {3, -1}, {0, 0},
      {1, 1},         {-4, -1}, {2, -1}, {3037000499LL * 3037000499LL, 3037000499LL},
      {INT64_MAX, -1}};
  for (const auto &c : isqrt) EXPECT_EQ(intmath_isqrt(c[0]), c[1]) << c[0];
  // 8d + 1 is a perfect square exactly for triangular d.
  for (int64_t d : {1, 3, 6, 10}) EXPECT_EQ(intmath_isqrt(8 * d + 1) % 2, 1) << d;
  for (int64_t d : {2, 4, 5, 7}) EXPECT_EQ(intmath_isqrt(8 * d + 1), -1) << d;

  EXPECT_EQ(intmath_ceilsqrt(0), 0);
  EXPECT_EQ(intmath_ceilsqrt(1), 1);
  EXPECT_EQ(intmath_ceilsqrt(2), 2);
  EXPECT_EQ(intmath_ceilsqrt(16), 4);
  EXPECT_EQ(intmath_ceilsqrt(17), 5);
  EXPECT_EQ(intmath_ceilsqrt(-3), 0);
  // The true rounded-up root, 3037000500, does not fit in 32 bits, so the result saturates at
  // INT32_MAX.
  EXPECT_EQ(intmath_ceilsqrt(INT64_MAX), INT32_MAX);
}

TEST(Intmath, PowersAndClamps) {
  EXPECT_EQ(intmath_pow2(0), 1);
  // Negative exponents give 1, the same as exponent 0.
  EXPECT_EQ(intmath_pow2(-3), 1);
  EXPECT_EQ(intmath_pow2(10), 1024);
  EXPECT_EQ(intmath_pow2(30), 1 << 30);
  EXPECT_EQ(intmath_pow2_i64(40), 1099511627776LL);
  EXPECT_EQ(intmath_pow2_i64(62), int64_t{1} << 62);
  EXPECT_EQ(intmath_clampneg(-7), -1);
  EXPECT_EQ(intmath_clampneg(7), 7);
  EXPECT_EQ(intmath_clampneg_i64(INT64_MIN), -1);
  EXPECT_EQ(intmath_clampneg_i64(0), 0);
}

}  // namespace intmath_test_cpp
