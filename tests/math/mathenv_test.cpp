#include "math/mathenv.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cpub/bufenv.h"
#include "cpub/sysenv.h"
#include "math/mathext.h"

namespace mathenv_test_cpp {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

class MathenvTest : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    buf = bufenv_create(sys, 64, 0);
    menv = mathenv_create(sys, buf);
    ASSERT_NE(menv, nullptr);
  }
  void TearDown() override {
    mathenv_destroy(&menv);
    EXPECT_EQ(menv, nullptr);
    bufenv_destroy(&buf);
    sysenv_destroy(&sys);
  }
  sysenv *sys = nullptr;
  bufenv *buf = nullptr;
  mathenv *menv = nullptr;
};

TEST_F(MathenvTest, LeadingDimensionRoundsToTheRowAlignment) {
  const struct {
    int32_t n, ld;
  } cases[] = {{-3, -3}, {0, 0}, {1, 1}, {2, 2}, {3, 4}, {5, 6}, {2047, 2050}, {2048, 2050},
               {2049, 2050}, {4096, 4098}, {4095, 4098}, {4100, 4100}};
  for (auto c : cases) EXPECT_EQ(mathenv_ld(menv, c.n), c.ld) << c.n;
}

TEST_F(MathenvTest, AllocationAndFlag) {
  double *p = mathenv_allocdbl(menv, "t", __LINE__, 5);
  ASSERT_NE(p, nullptr);
  p[4] = 1.0;
  mathenv_freedbl(menv, "t", __LINE__, &p);
  EXPECT_EQ(p, nullptr);
  mathenv_freedbl(menv, "t", __LINE__, &p);  // NULL does nothing

  int32_t flag = 7;
  mathenv_clearflag(menv, nullptr, &flag);
  EXPECT_EQ(mathenv_readflag(menv, &flag), 0);
}

TEST_F(MathenvTest, PermuteGathersThroughAPoolBuffer) {
  double x[4] = {10, 20, 30, 40};
  const int64_t perm[4] = {2, 0, 3, 1};
  int32_t flag = 0;
  mathenv_permute(menv, 4, x, perm, &flag);
  EXPECT_EQ(std::vector<double>(x, x + 4), (std::vector<double>{30, 10, 40, 20}));
  EXPECT_EQ(flag, 0);

  // A pool that can make no fresh block: the flag goes up and x stays.
  sysenv *tight = sysenv_create(1, 10, 4, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(tight, nullptr);
  bufenv *empty = bufenv_create(tight, 64, 0);
  ASSERT_NE(empty, nullptr);
  ASSERT_EQ(bufenv_getbuf("t", __LINE__, empty, 8), nullptr);
  mathenv *m2 = mathenv_create(sys, empty);
  mathenv_permute(m2, 4, x, perm, &flag);
  EXPECT_EQ(mathenv_readflag(m2, &flag), 1);
  EXPECT_EQ(x[0], 30.0);
  mathenv_destroy(&m2);
  bufenv_destroy(&empty);
  sysenv_destroy(&tight);
}

TEST_F(MathenvTest, StridedLevelOneEntries) {
  double x[6] = {1, 2, 3, 4, 5, 6}, y[6] = {0, 0, 0, 0, 0, 0};
  mathenv_copy(3, x, 2, y, 1);
  EXPECT_EQ(std::vector<double>(y, y + 3), (std::vector<double>{1, 3, 5}));
  mathenv_copy32(2, x, 1, y + 3, 1);
  EXPECT_EQ(y[4], 2.0);
  mathenv_copy(0, x, 1, y, 1);  // nothing
  mathenv_fill(3, y, 2, 9.0);
  EXPECT_EQ(y[4], 9.0);
  EXPECT_EQ(y[5], 0.0);

  double z[4] = {kNaN, kInf, 2.0, -3.0};
  mathenv_scal32(2, z + 2, 1, -1.0);
  EXPECT_EQ(z[2], -2.0);
  EXPECT_EQ(z[3], 3.0);
  mathenv_scal32(4, z, 1, 0.0);  // zeros over NaN and infinity
  for (double v : z) EXPECT_EQ(v, 0.0);
  double w[4] = {1, 2, 3, 4};
  mathenv_scal(2, w, 2, 3.0);
  EXPECT_EQ(std::vector<double>(w, w + 4), (std::vector<double>{3, 2, 9, 4}));
  mathenv_zero(2, w, 3);
  EXPECT_EQ(w[0], 0.0);
  EXPECT_EQ(w[3], 0.0);
  EXPECT_EQ(w[2], 9.0);

  // A 2x2 block of a 3x3 column-major matrix with leading dimension 3.
  double a[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  mathenv_zeromatrix(menv, 2, 2, a, 3);
  EXPECT_EQ(std::vector<double>(a, a + 9), (std::vector<double>{0, 0, 1, 0, 0, 1, 1, 1, 1}));
}

TEST_F(MathenvTest, SparseLevelOneEntries) {
  const double val[3] = {1.0, -2.0, kNaN};
  const int32_t i32[3] = {2, 0, 1};
  const int64_t i64[3] = {2, 0, 1};
  double y[3] = {1, 1, 1};
  mathenv_axpyi32(2, val, i32, y, 2.0);
  EXPECT_EQ(std::vector<double>(y, y + 3), (std::vector<double>{-3, 1, 3}));
  mathenv_axpyi(3, val, i64, y, 0.0);  // alpha 0: not even the NaN arrives
  EXPECT_EQ(y[1], 1.0);
  mathenv_axpyi(2, val, i64, y, -1.0);
  EXPECT_EQ(y[0], -1.0);
  EXPECT_EQ(y[2], 2.0);

  const double x[3] = {1.0, 10.0, 100.0};
  EXPECT_EQ(mathenv_doti32(2, val, i32, x), 100.0 - 2.0);
  EXPECT_EQ(mathenv_doti(2, val, i64, x), 98.0);
  EXPECT_EQ(mathenv_doti(0, val, i64, x), 0.0);

  double g[2];
  mathenv_gthr32(2, x, g, i32);
  EXPECT_EQ(g[0], 100.0);
  double s[3] = {0, 0, 0};
  mathenv_sctr32(2, val, i32, s);
  EXPECT_EQ(s[2], 1.0);
  EXPECT_EQ(s[0], -2.0);
}

TEST(Mathext, NaNAndFiniteTests) {
  const struct {
    double x;
    int32_t isnan, isfinite;
  } cases[] = {{0.0, 0, 1},      {-DBL_MAX, 0, 1}, {DBL_MAX, 0, 1},
               {kInf, 0, 0},     {-kInf, 0, 0},    {kNaN, 1, 0},
               {DBL_MIN / 2, 0, 1}};
  for (auto c : cases) {
    EXPECT_EQ(mathext_isnan(c.x), c.isnan) << c.x;
    EXPECT_EQ(mathext_isfinite(c.x), c.isfinite) << c.x;
  }
}

}  // namespace mathenv_test_cpp
