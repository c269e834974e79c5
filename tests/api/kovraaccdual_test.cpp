// Presolve of ACCs from their members' costs, end to end: members in no row
// and no other ACC, free, fix their duals in the cone; the tasks below are
// solved (or certified) by presolve through those alone, and must agree
// with the hand-derived answer with presolve on and off.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <random>
#include <vector>

#include "accpresolve.h"
#include "presolve/cones.h"

namespace kovraaccdual_test {

class AccDual : public accpresolve::AccPresolve {
 protected:
  void vars(int32_t n) {
    ASSERT_EQ(KVR_appendvars(task, n), KVR_RES_OK);
    for (int32_t j = 0; j < n; ++j)
      ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  }
  // Row i: sum of x_j over cols = rhs.
  void equal(const std::vector<int32_t> &cols, double rhs) {
    int32_t i = 0;
    ASSERT_EQ(KVR_getnumcon(task, &i), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
    for (int32_t j : cols) ASSERT_EQ(KVR_putaij(task, i, j, 1.0), KVR_RES_OK);
    ASSERT_EQ(KVR_putconbound(task, i, KVR_BK_FX, rhs, rhs), KVR_RES_OK);
  }
  std::vector<double> xx(int32_t n) {
    std::vector<double> x(size_t(n), 0.0);
    EXPECT_EQ(KVR_getxx(task, KVR_SOL_ITR, x.data()), KVR_RES_OK);
    return x;
  }
  std::vector<double> doty(int64_t k, int64_t n) {
    std::vector<double> y(size_t(n), 0.0);
    EXPECT_EQ(KVR_getaccdoty(task, KVR_SOL_ITR, k, y.data()), KVR_RES_OK);
    return y;
  }
};

// min 3 x0 + x1 with z = 2 and 2 x0 x1 >= z^2: x0 x1 >= 2, so 3 x0 + 2/x0
// is least at x0 = sqrt(2/3), 2 sqrt 6. The free roots become the quadratic
// cone of their rotation.
TEST_F(AccDual, RotatedConeWithDualFixedRoots) {
  vars(3);
  ASSERT_EQ(KVR_putcj(task, 0, 3.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 1, 1.0), KVR_RES_OK);
  equal({2}, 2);
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendrquadraticconedomain(task, 3, &dom), KVR_RES_OK);
  acc(dom, {0, 1, 2}, {0, 0, 0});
  optimal(2 * std::sqrt(6.0));
  solve(1);
  const std::vector<double> x = xx(3), y = doty(0, 3);
  // The objective is flat at the optimum: x within the square root of its
  // accuracy.
  EXPECT_NEAR(x[0], std::sqrt(2.0 / 3), 1e-4);
  EXPECT_NEAR(x[1], std::sqrt(6.0), 1e-4);
  EXPECT_TRUE(prtest::in_cone(AFCOCO_TYPE_RQUAD, x, {}, 1e-8));
  EXPECT_TRUE(prtest::in_dualcone(AFCOCO_TYPE_RQUAD, y, {}, 1e-8));
  EXPECT_NEAR(y[0], 3, 1e-8);
  EXPECT_NEAR(y[1], 1, 1e-8);
  EXPECT_NEAR(prtest::complementarity(x, y), 0, 1e-7);
}

// min 2 x0 + 3 z with x1 = 4 and sqrt(x0 x1) >= |z|: x0 and z are
// dual-fixed, so x1 carries the cone at 1.125 per unit: -4.5 at x0 = 2.25,
// z = -3.
TEST_F(AccDual, PowerConeDualSingleton) {
  vars(3);
  ASSERT_EQ(KVR_putcj(task, 0, 2.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 2, 3.0), KVR_RES_OK);
  equal({1}, 4);
  const double alpha[] = {0.5, 0.5};
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendprimalpowerconedomain(task, 3, 2, alpha, &dom), KVR_RES_OK);
  acc(dom, {0, 1, 2}, {0, 0, 0});
  optimal(-4.5);
  solve(1);
  const std::vector<double> x = xx(3), y = doty(0, 3);
  EXPECT_NEAR(x[0], 2.25, 1e-8);
  EXPECT_NEAR(x[2], -3, 1e-8);
  EXPECT_TRUE(prtest::in_dualcone(AFCOCO_TYPE_PPOW, y, {0.5, 0.5}, 1e-8));
  EXPECT_NEAR(prtest::complementarity(x, y), 0, 1e-8);
}

// min -t over t >= |(x1, x2)| with x1 + x2 = 1: t rises without end, and
// the direction (1, 0, 0) is the certificate.
TEST_F(AccDual, FreeHeadOfNegativeCostIsDualInfeasible) {
  vars(3);
  ASSERT_EQ(KVR_putcj(task, 0, -1.0), KVR_RES_OK);
  equal({1, 2}, 1);
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendquadraticconedomain(task, 3, &dom), KVR_RES_OK);
  acc(dom, {0, 1, 2}, {0, 0, 0});
  certificate(KVR_SOL_STA_DUAL_INFEAS_CER);
  const std::vector<double> d = xx(3);
  EXPECT_GT(d[0], 0);
  EXPECT_TRUE(prtest::in_cone(AFCOCO_TYPE_QUAD, d, {}, 1e-9));
}

}  // namespace kovraaccdual_test
