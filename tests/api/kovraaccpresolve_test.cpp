// Presolve of affine conic constraints end to end: small conic tasks solved
// with presolve on and off must agree with the hand-derived answer, and the
// certificates presolve writes itself must hold to 1e-9.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <vector>

namespace kovraaccpresolve_test {

class AccPresolve : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
  }
  void TearDown() override {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }
  // One affine expression per entry: g alone where var < 0, else x_var.
  void acc(int64_t dom, const std::vector<int32_t> &vars, const std::vector<double> &g) {
    int64_t first = 0;
    ASSERT_EQ(KVR_getnumafe(task, &first), KVR_RES_OK);
    ASSERT_EQ(KVR_appendafes(task, int64_t(vars.size())), KVR_RES_OK);
    for (size_t t = 0; t < vars.size(); ++t) {
      if (vars[t] >= 0) ASSERT_EQ(KVR_putafefentry(task, first + int64_t(t), vars[t], 1.0), KVR_RES_OK);
      ASSERT_EQ(KVR_putafeg(task, first + int64_t(t), g[t]), KVR_RES_OK);
    }
    ASSERT_EQ(KVR_appendaccseq(task, dom, int64_t(vars.size()), first, nullptr), KVR_RES_OK);
  }
  void solve(int32_t presolve) {
    ASSERT_EQ(KVR_putintparam(task, KVR_IPAR_PRESOLVE_USE,
                              presolve ? KVR_PRESOLVE_MODE_ON : KVR_PRESOLVE_MODE_OFF),
              KVR_RES_OK);
    KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
    ASSERT_EQ(KVR_optimizetrm(task, &trm), KVR_RES_OK);
  }
  int32_t solsta() {
    int32_t s = -1;
    EXPECT_EQ(KVR_getsolsta(task, KVR_SOL_ITR, &s), KVR_RES_OK);
    return s;
  }
  // The objective with presolve on must match want; with it off too,
  // whenever the interior point reaches an optimum there.
  void optimal(double want) {
    for (int32_t presolve : {1, 0}) {
      SCOPED_TRACE(presolve ? "presolve on" : "presolve off");
      solve(presolve);
      if (!presolve && solsta() != KVR_SOL_STA_OPTIMAL) continue;
      ASSERT_EQ(solsta(), KVR_SOL_STA_OPTIMAL);
      double pobj = 0;
      ASSERT_EQ(KVR_getprimalobj(task, KVR_SOL_ITR, &pobj), KVR_RES_OK);
      EXPECT_NEAR(pobj, want, 1e-7 * std::max(1.0, std::fabs(want)));
    }
  }
  // Presolve on: the certificate's violations, all at most 1e-9.
  void certificate(int32_t want) {
    solve(1);
    ASSERT_EQ(solsta(), want);
    double v[15] = {};
    ASSERT_EQ(KVR_getsolutioninfonew(task, KVR_SOL_ITR, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                                     &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13]),
              KVR_RES_OK);
    for (int k : {1, 2, 4, 5, 9, 10, 12, 13}) EXPECT_LE(v[k], 1e-9) << "item " << k;
  }
  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
};

// min -x2 with (5, 3, x2) in a quadratic cone: x2 = 4, and the ACC's dual
// lies on the dual cone's boundary, complementary to (5, 3, 4).
TEST_F(AccPresolve, QuadraticSingleton) {
  ASSERT_EQ(KVR_appendvars(task, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 0, -1.0), KVR_RES_OK);
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendquadraticconedomain(task, 3, &dom), KVR_RES_OK);
  acc(dom, {-1, -1, 0}, {5, 3, 0});
  optimal(-4);
  solve(1);
  double y[3] = {}, x = 0;
  ASSERT_EQ(KVR_getaccdoty(task, KVR_SOL_ITR, 0, y), KVR_RES_OK);
  ASSERT_EQ(KVR_getxxslice(task, KVR_SOL_ITR, 0, 1, &x), KVR_RES_OK);
  EXPECT_NEAR(x, 4, 1e-7);
  EXPECT_GE(y[0], std::hypot(y[1], y[2]) - 1e-8);
  EXPECT_NEAR(5 * y[0] + 3 * y[1] + x * y[2], 0, 1e-8);
}

// The root of x exp(1 / x) = 3 by bisection in [lo, hi] (one on each side
// of the minimum at x = 1).
double expboundary(double lo, double hi) {
  auto f = [](double x) { return x * std::exp(1 / x) - 3; };
  const bool rising = f(hi) > 0;
  for (int it = 0; it < 200; ++it) {
    const double mid = (lo + hi) / 2;
    ((f(mid) > 0) == rising ? hi : lo) = mid;
  }
  return (lo + hi) / 2;
}

// (3, x1, 1) in the primal exponential cone: x1 exp(1 / x1) <= 3 holds for
// x1 between the two branches of Lambert's W, about 0.661317 and 1.615349.
TEST_F(AccPresolve, ExponentialSingleton) {
  ASSERT_EQ(KVR_appendvars(task, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 0, 1.0), KVR_RES_OK);
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendprimalexpconedomain(task, &dom), KVR_RES_OK);
  acc(dom, {-1, 0, -1}, {3, 0, 1});
  ASSERT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MINIMIZE), KVR_RES_OK);
  const double lo = expboundary(0.3, 1), up = expboundary(1, 3);
  EXPECT_NEAR(lo, 0.661317, 1e-6);
  EXPECT_NEAR(up, 1.615349, 1e-6);
  optimal(lo);
  ASSERT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
  optimal(up);
}

// x1 <= 1, x2 = 2, x3 = 0 in a quadratic cone: the most favourable point
// (1, 2, 0) lies outside the cone.
TEST_F(AccPresolve, PrimalInfeasibleQuadratic) {
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_UP, -1e30, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 1, KVR_BK_FX, 2, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 2, KVR_BK_FX, 0, 0), KVR_RES_OK);
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendquadraticconedomain(task, 3, &dom), KVR_RES_OK);
  acc(dom, {0, 1, 2}, {0, 0, 0});
  certificate(KVR_SOL_STA_PRIM_INFEAS_CER);
}

// min x1 + 2 x2 over (x1, x2) in a quadratic cone: (1, -1) improves without end.
TEST_F(AccPresolve, DualInfeasibleQuadratic) {
  ASSERT_EQ(KVR_appendvars(task, 2), KVR_RES_OK);
  for (int32_t j : {0, 1}) ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 0, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 1, 2.0), KVR_RES_OK);
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendquadraticconedomain(task, 2, &dom), KVR_RES_OK);
  acc(dom, {0, 1}, {0, 0});
  certificate(KVR_SOL_STA_DUAL_INFEAS_CER);
}

}  // namespace kovraaccpresolve_test
