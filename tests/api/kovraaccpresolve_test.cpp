// Presolve of affine conic constraints end to end: small conic tasks solved
// with presolve on and off must agree with the hand-derived answer, and the
// certificates presolve writes itself must hold to 1e-9.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "accpresolve.h"
#include "api/kovrainfo.h"
#include "presolve/cones.h"

namespace kovraaccpresolve_test {

using accpresolve::AccPresolve;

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

// max x2 over (x0, x1, x2) in the primal exponential cone with x0 in
// [-1, 0]: x0 = 0 leaves x1 = 0 and x2 <= 0, so the optimum is 0.
TEST_F(AccPresolve, ExponentialZeroEntry) {
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_RA, -1, 0), KVR_RES_OK);
  for (int32_t j : {1, 2}) ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 2, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendprimalexpconedomain(task, &dom), KVR_RES_OK);
  acc(dom, {0, 1, 2}, {0, 0, 0});
  optimal(0);
}

// max x1 + x2 with x1 <= 2, x2 <= 1 and a cost-free x0 that only the cone
// holds: x0 grows in postsolve until (x0, 2, 1) lies in the cone.
TEST_F(AccPresolve, ExponentialLoneEntry) {
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 1, KVR_BK_UP, -1e30, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 2, KVR_BK_UP, -1e30, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 1, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 2, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendprimalexpconedomain(task, &dom), KVR_RES_OK);
  acc(dom, {0, 1, 2}, {0, 0, 0});
  optimal(3);
  solve(1);
  double x[3] = {};
  ASSERT_EQ(KVR_getxx(task, KVR_SOL_ITR, x), KVR_RES_OK);
  EXPECT_GE(x[0], x[1] * std::exp(x[2] / x[1]) - 1e-8);
}

// max z with (2, 8, z) in the power cone with exponents (0.3, 0.7): the
// fixed heads fold into 2^0.3 8^0.7 = 2^2.4. (Without presolve the interior
// point stops short of 1e-7 here, so only presolve on is held to it.)
TEST_F(AccPresolve, PowerFixedHeads) {
  ASSERT_EQ(KVR_appendvars(task, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 0, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putobjsense(task, KVR_OBJECTIVE_SENSE_MAXIMIZE), KVR_RES_OK);
  const double alpha[] = {0.3, 0.7};
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendprimalpowerconedomain(task, 3, 2, alpha, &dom), KVR_RES_OK);
  acc(dom, {-1, -1, 0}, {2, 8, 0});
  solve(1);
  ASSERT_EQ(solsta(), KVR_SOL_STA_OPTIMAL);
  double pobj = 0;
  ASSERT_EQ(KVR_getprimalobj(task, KVR_SOL_ITR, &pobj), KVR_RES_OK);
  EXPECT_NEAR(pobj, std::pow(2.0, 2.4), 1e-7 * std::pow(2.0, 2.4));
  double y[3] = {};
  ASSERT_EQ(KVR_getaccdoty(task, KVR_SOL_ITR, 0, y), KVR_RES_OK);
  EXPECT_NEAR(2 * y[0] + 8 * y[1] + std::pow(2.0, 2.4) * y[2], 0, 1e-7);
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

// min t + 0.5 u over (t, u, v) in a quadratic cone: 0, at the ACC dual
// (1, 0.5, 0).
TEST_F(AccPresolve, ZeroAcc) {
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  for (int32_t j : {0, 1, 2}) ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 0, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 1, 0.5), KVR_RES_OK);
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendquadraticconedomain(task, 3, &dom), KVR_RES_OK);
  acc(dom, {0, 1, 2}, {0, 0, 0});
  optimal(0);
  solve(1);
  double y[3] = {};
  ASSERT_EQ(KVR_getaccdoty(task, KVR_SOL_ITR, 0, y), KVR_RES_OK);
  EXPECT_NEAR(y[0], 1, 1e-8);
  EXPECT_NEAR(y[1], 0.5, 1e-8);
  EXPECT_NEAR(y[2], 0, 1e-8);
}

// x0^(1/2) x1^(1/2) >= |z| with x0 <= 3 and x1 <= 0 forces x1 = z = 0;
// min x0 is 0 only while x0 keeps the lower bound 0 the cone gave it.
TEST_F(AccPresolve, ZeroHeadPowerCone) {
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_UP, -1e30, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 1, KVR_BK_UP, -1e30, 0), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 2, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 0, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 2, -1.0), KVR_RES_OK);
  const double alpha[] = {1, 1};
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendprimalpowerconedomain(task, 3, 2, alpha, &dom), KVR_RES_OK);
  acc(dom, {0, 1, 2}, {0, 0, 0});
  optimal(0);
  solve(1);
  double x[3] = {};
  ASSERT_EQ(KVR_getxx(task, KVR_SOL_ITR, x), KVR_RES_OK);
  EXPECT_GE(x[0], -1e-8);
}

// (x0, x1, x2) in a rotated cone with x0 in [-1, 0] and in a row of its
// own: the member takes x0's bounds, which force the root and x2 to zero;
// min x1 - x2 is then x1's lower bound 0.5, and nothing is left to solve.
TEST_F(AccPresolve, RotatedRootBoundedThroughARow) {
  ASSERT_EQ(KVR_appendvars(task, 4), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_RA, -1, 0), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 1, KVR_BK_RA, 0.5, 2), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 2, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 3, KVR_BK_RA, 0, 1), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 1, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 2, -1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 3, 0.5), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  const int32_t sub[] = {0, 3};
  const double val[] = {1, 1};
  ASSERT_EQ(KVR_putarow(task, 0, 2, sub, val), KVR_RES_OK);
  ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_LO, -0.5, 1e30), KVR_RES_OK);
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendrquadraticconedomain(task, 3, &dom), KVR_RES_OK);
  acc(dom, {0, 1, 2}, {0, 0, 0});
  optimal(0.5);
  solve(1);
  const int64_t left = kovrainfo_getistat(task, KVR_IINF_PRIVATE_PRESOLVE_FNUMCON) -
                       kovrainfo_getistat(task, KVR_IINF_PRIVATE_PRESOLVE_FNUMCFR);
  EXPECT_EQ(left, 0);
  double x[4] = {};
  ASSERT_EQ(KVR_getxx(task, KVR_SOL_ITR, x), KVR_RES_OK);
  EXPECT_NEAR(x[0], 0, 1e-8);
  EXPECT_NEAR(x[2], 0, 1e-8);
  EXPECT_NEAR(x[3], 0, 1e-8);
}

// min x2 + x3 with (x1, x2, x3) in a quadratic cone, x1 <= 5, x2 >= 3,
// x3 >= 4: the bounds leave the single point (5, 3, 4).
TEST_F(AccPresolve, ForcingQuadratic) {
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 0, KVR_BK_UP, -1e30, 5), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 1, KVR_BK_LO, 3, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_putvarbound(task, 2, KVR_BK_LO, 4, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 1, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 2, 1.0), KVR_RES_OK);
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendquadraticconedomain(task, 3, &dom), KVR_RES_OK);
  acc(dom, {0, 1, 2}, {0, 0, 0});
  optimal(7);
}

// min t with v0 + v1 = 2 and (t, v0, v1) in a quadratic cone: the members
// sharing the row merge into one, sqrt 2 at v0 = v1 = 1.
TEST_F(AccPresolve, TailMembersSharingARow) {
  ASSERT_EQ(KVR_appendvars(task, 3), KVR_RES_OK);
  for (int32_t j : {0, 1, 2}) ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
  ASSERT_EQ(KVR_putcj(task, 0, 1.0), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(task, 1), KVR_RES_OK);
  const int32_t sub[] = {1, 2};
  const double val[] = {1, 1};
  ASSERT_EQ(KVR_putarow(task, 0, 2, sub, val), KVR_RES_OK);
  ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_FX, 2, 2), KVR_RES_OK);
  int64_t dom = 0;
  ASSERT_EQ(KVR_appendquadraticconedomain(task, 3, &dom), KVR_RES_OK);
  acc(dom, {0, 1, 2}, {0, 0, 0});
  optimal(std::sqrt(2.0));
  solve(1);
  EXPECT_EQ(kovrainfo_getistat(task, KVR_IINF_PRIVATE_PRESOLVE_ACC_NUM_DUP_VAR_IN_NRMTWO), 1);
  double x[3] = {};
  ASSERT_EQ(KVR_getxx(task, KVR_SOL_ITR, x), KVR_RES_OK);
  EXPECT_NEAR(x[1], 1, 1e-7);
  EXPECT_NEAR(x[2], 1, 1e-7);
}

// min t with z0 + x = 3, z1 + x = 1, x free and (t, z0, z1) in a quadratic
// cone: sqrt 2 at x = 2, also with bounds on the members (z0 <= 10,
// z1 >= -5) that the rows imply on x.
TEST_F(AccPresolve, TailMembersTiedToASharedVariable) {
  for (bool bounded : {false, true}) {
    SCOPED_TRACE(bounded ? "bounded members" : "free members");
    KVR_deletetask(&task);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    ASSERT_EQ(KVR_appendvars(task, 4), KVR_RES_OK);
    for (int32_t j : {0, 1, 2, 3}) ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
    if (bounded) {
      ASSERT_EQ(KVR_putvarbound(task, 1, KVR_BK_UP, -1e30, 10), KVR_RES_OK);
      ASSERT_EQ(KVR_putvarbound(task, 2, KVR_BK_LO, -5, 1e30), KVR_RES_OK);
    }
    ASSERT_EQ(KVR_putcj(task, 0, 1.0), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(task, 2), KVR_RES_OK);
    const int32_t sub0[] = {1, 3}, sub1[] = {2, 3};
    const double val[] = {1, 1};
    ASSERT_EQ(KVR_putarow(task, 0, 2, sub0, val), KVR_RES_OK);
    ASSERT_EQ(KVR_putarow(task, 1, 2, sub1, val), KVR_RES_OK);
    ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_FX, 3, 3), KVR_RES_OK);
    ASSERT_EQ(KVR_putconbound(task, 1, KVR_BK_FX, 1, 1), KVR_RES_OK);
    int64_t dom = 0;
    ASSERT_EQ(KVR_appendquadraticconedomain(task, 3, &dom), KVR_RES_OK);
    acc(dom, {0, 1, 2}, {0, 0, 0});
    optimal(std::sqrt(2.0));
    solve(1);
    double x[4] = {}, y[2] = {};
    ASSERT_EQ(KVR_getxx(task, KVR_SOL_ITR, x), KVR_RES_OK);
    // With bounds x stays with the optimizer, where the flat objective
    // pins it only to about the square root of the gap.
    const double tol = bounded ? 1e-4 : 1e-7;
    EXPECT_NEAR(x[3], 2, tol);
    EXPECT_NEAR(x[1], 1, tol);
    EXPECT_NEAR(x[2], -1, tol);
    // The row duals carry the cone's dual on z: y = (1, -1) / sqrt 2.
    ASSERT_EQ(KVR_gety(task, KVR_SOL_ITR, y), KVR_RES_OK);
    EXPECT_NEAR(y[0], -y[1], 1e-7);
    EXPECT_NEAR(std::fabs(y[0]), std::sqrt(0.5), 1e-7);
  }
}

// ---------------------------------------------------------------- generated round trips

// One generated problem: members of each ACC are constants, fixed
// variables or boxed variables around a point z inside the cone, some ACCs
// with all members but one constant; a few rows hold at z. Bounded and
// feasible, so both runs must reach the same optimum, and the postsolved
// solution must be primal and dual feasible with complementary ACC duals.
struct Generated {
  uint32_t type;
  std::vector<std::vector<double>> z;  // per ACC its point
  std::vector<double> alpha;
};

std::vector<double> interior(uint32_t type, std::mt19937 &rng, const std::vector<double> &alpha) {
  std::uniform_real_distribution<double> u(-2, 2), pos(0.5, 3);
  std::vector<double> z;
  switch (type) {
    case AFCOCO_TYPE_QUAD: {
      const int n = 1 + int(rng() % 4);
      z.assign(n, 0);
      double s = 0;
      for (int t = 1; t < n; ++t) z[t] = u(rng), s += z[t] * z[t];
      z[0] = std::sqrt(s) + pos(rng) / 3;
      break;
    }
    case AFCOCO_TYPE_RQUAD: {
      const int n = 2 + int(rng() % 3);
      z.assign(n, 0);
      z[0] = pos(rng), z[1] = pos(rng);
      double s = 0;
      for (int t = 2; t < n; ++t) z[t] = u(rng), s += z[t] * z[t];
      const double room = 2 * z[0] * z[1] * 0.8;
      if (s > room)
        for (int t = 2; t < n; ++t) z[t] *= std::sqrt(room / s);
      break;
    }
    case AFCOCO_TYPE_PEXP:
      z = {0, pos(rng), u(rng) / 2};
      z[0] = z[1] * std::exp(z[2] / z[1]) + pos(rng) / 3;
      break;
    case AFCOCO_TYPE_PPOW:
    case AFCOCO_TYPE_PGM: {
      const int nl = type == AFCOCO_TYPE_PPOW ? int(alpha.size()) : 1 + int(rng() % 3);
      const int n = type == AFCOCO_TYPE_PPOW ? nl + 1 : nl + 1;
      z.assign(n, 0);
      double logp = 0, sum = 0;
      for (int t = 0; t < nl; ++t) sum += type == AFCOCO_TYPE_PPOW ? alpha[t] : 1.0;
      for (int t = 0; t < nl; ++t) {
        z[t] = pos(rng);
        logp += (type == AFCOCO_TYPE_PPOW ? alpha[t] : 1.0) / sum * std::log(z[t]);
      }
      z[nl] = std::exp(logp) * 0.8 * (rng() % 2 ? 1 : -1);
      break;
    }
    default: break;
  }
  return z;
}

class AccPresolveRoundTrip : public AccPresolve, public testing::WithParamInterface<uint32_t> {};

TEST_P(AccPresolveRoundTrip, OnAndOffAgreeAndTheSolutionHolds) {
  const uint32_t type = GetParam();
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(testing::Message() << "type " << type << " seed " << seed);
    KVR_deletetask(&task);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    std::mt19937 rng(seed * 7919 + type);
    const std::vector<double> alpha = {0.3, 0.7};
    const int numacc = 1 + int(rng() % 4);
    std::vector<std::vector<double>> zs;
    std::vector<std::vector<int32_t>> vars;
    std::vector<double> xstar;
    std::vector<std::pair<double, double>> box;  // bounds of a tight ACC's variables
    for (int a = 0; a < numacc; ++a) {
      std::vector<double> z = interior(type, rng, alpha);
      // Now and then a quadratic cone whose bounds leave only z on its
      // boundary: the head at most z0 = |tail|, the tail at least |z_t|.
      const bool tight = type == AFCOCO_TYPE_QUAD && z.size() > 1 && rng() % 4 == 0;
      if (tight) {
        double s = 0;
        for (size_t t = 1; t < z.size(); ++t) z[t] = std::fabs(z[t]) + 0.1, s += z[t] * z[t];
        z[0] = std::sqrt(s);
      }
      const bool singleton = !tight && rng() % 3 == 0;
      const int keep = int(rng() % z.size());
      std::vector<int32_t> v(z.size(), -1);
      for (size_t t = 0; t < z.size(); ++t) {
        const bool constant = singleton ? int(t) != keep : rng() % 3 == 0;
        if (constant) continue;
        v[t] = int32_t(xstar.size());
        xstar.push_back(z[t]);
        box.push_back(!tight ? std::make_pair(double(NAN), double(NAN))
                             : t == 0 ? std::make_pair(z[t] - 1, z[t]) : std::make_pair(z[t], z[t] + 1));
      }
      zs.push_back(z), vars.push_back(v);
    }
    const int32_t n = int32_t(xstar.size());
    ASSERT_EQ(KVR_appendvars(task, std::max(n, 1)), KVR_RES_OK);
    std::uniform_real_distribution<double> c(-1, 1), w(0.5, 2);
    for (int32_t j = 0; j < n; ++j) {
      if (!std::isnan(box[j].first)) {
        ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_RA, box[j].first, box[j].second), KVR_RES_OK);
      } else if (rng() % 6 == 0) {
        ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_FX, xstar[j], xstar[j]), KVR_RES_OK);
      } else {
        ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_RA, xstar[j] - w(rng), xstar[j] + w(rng)),
                  KVR_RES_OK);
      }
      ASSERT_EQ(KVR_putcj(task, j, c(rng)), KVR_RES_OK);
    }
    if (n > 1) {
      const int rows = 1 + int(rng() % 2);
      ASSERT_EQ(KVR_appendcons(task, rows), KVR_RES_OK);
      for (int i = 0; i < rows; ++i) {
        double act = 0;
        for (int32_t j = 0; j < n; ++j) {
          if (rng() % 2) continue;
          const double aij = c(rng);
          ASSERT_EQ(KVR_putaij(task, i, j, aij), KVR_RES_OK);
          act += aij * xstar[j];
        }
        ASSERT_EQ(KVR_putconbound(task, i, KVR_BK_UP, -1e30, act + 0.5), KVR_RES_OK);
      }
    }
    int64_t dom = 0;
    for (int a = 0; a < numacc; ++a) {
      const int64_t dim = int64_t(zs[a].size());
      switch (type) {
        case AFCOCO_TYPE_QUAD: ASSERT_EQ(KVR_appendquadraticconedomain(task, dim, &dom), KVR_RES_OK); break;
        case AFCOCO_TYPE_RQUAD: ASSERT_EQ(KVR_appendrquadraticconedomain(task, dim, &dom), KVR_RES_OK); break;
        case AFCOCO_TYPE_PEXP: ASSERT_EQ(KVR_appendprimalexpconedomain(task, &dom), KVR_RES_OK); break;
        case AFCOCO_TYPE_PPOW:
          ASSERT_EQ(KVR_appendprimalpowerconedomain(task, dim, 2, alpha.data(), &dom), KVR_RES_OK);
          break;
        default: ASSERT_EQ(KVR_appendprimalgeomeanconedomain(task, dim, &dom), KVR_RES_OK); break;
      }
      std::vector<double> g(zs[a].size(), 0.0);
      for (size_t t = 0; t < g.size(); ++t)
        if (vars[a][t] < 0) g[t] = zs[a][t];
      acc(dom, vars[a], g);
    }
    onandoff();
    if (HasFatalFailure()) return;
    // Each ACC's dual in the dual cone and complementary to its point.
    std::vector<double> x(std::max(n, 1));
    ASSERT_EQ(KVR_getxx(task, KVR_SOL_ITR, x.data()), KVR_RES_OK);
    for (int a = 0; a < numacc; ++a) {
      std::vector<double> y(zs[a].size()), p(zs[a].size());
      ASSERT_EQ(KVR_getaccdoty(task, KVR_SOL_ITR, a, y.data()), KVR_RES_OK);
      for (size_t t = 0; t < p.size(); ++t) p[t] = vars[a][t] < 0 ? zs[a][t] : x[vars[a][t]];
      EXPECT_TRUE(prtest::in_cone(type, p, alpha, 1e-8)) << "ACC " << a;
      EXPECT_TRUE(prtest::in_dualcone(type, y, alpha, 1e-8)) << "ACC " << a;
      EXPECT_NEAR(prtest::complementarity(p, y), 0, 1e-7) << "ACC " << a;
    }
  }
}

// Generated cones whose tails play the same role: free members sharing a
// row, members tied by equalities to one shared variable (free or with
// bounds, the members with bounds or without) and free-standing members
// with costs in the dual cone. Every run must agree with presolve off and
// postsolve to a point in the cones with duals in the dual cones.
TEST_F(AccPresolve, MergedTailsRoundTrip) {
  int64_t merged = 0;
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    KVR_deletetask(&task);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    std::mt19937 rng(seed * 104729);
    std::uniform_real_distribution<double> u(-2, 2), pos(0.5, 2);
    const uint32_t type = seed % 3 == 0 ? AFCOCO_TYPE_RQUAD : AFCOCO_TYPE_QUAD;
    const int h = type == AFCOCO_TYPE_RQUAD ? 2 : 1;
    const int ns = 2 + int(rng() % 2), nd = 2 + int(rng() % 2), ne = int(rng() % 3);
    const int n = h + ns + nd + ne, xs = n;  // the shared variable follows the members
    ASSERT_EQ(KVR_appendvars(task, n + 1), KVR_RES_OK);
    for (int32_t j = 0; j <= n; ++j) ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
    // Heads pay 3 each; free-standing tails get costs of norm at most 1.
    for (int32_t j = 0; j < h; ++j) ASSERT_EQ(KVR_putcj(task, j, 3.0), KVR_RES_OK);
    for (int t = 0; t < ne; ++t) ASSERT_EQ(KVR_putcj(task, h + ns + nd + t, u(rng) / 4), KVR_RES_OK);
    ASSERT_EQ(KVR_appendcons(task, 1 + nd), KVR_RES_OK);
    // Row 0: the shared-row members around a point, as an inequality.
    double act = 0;
    for (int t = 0; t < ns; ++t) {
      const double a = u(rng), v = u(rng) / 2;
      ASSERT_EQ(KVR_putaij(task, 0, h + t, a), KVR_RES_OK);
      act += a * v;
    }
    ASSERT_EQ(KVR_putconbound(task, 0, KVR_BK_RA, act - 0.5, act + 0.5), KVR_RES_OK);
    // Rows 1..nd: a z + b x = rhs at x = x0, z = z0.
    const double x0 = u(rng);
    const bool xbounded = rng() % 2;
    if (xbounded) {
      ASSERT_EQ(KVR_putvarbound(task, xs, KVR_BK_RA, x0 - pos(rng), x0 + pos(rng)), KVR_RES_OK);
    }
    ASSERT_EQ(KVR_putcj(task, xs, u(rng) / 8), KVR_RES_OK);
    for (int t = 0; t < nd; ++t) {
      const int32_t z = h + ns + t;
      const double a = (rng() % 2 ? 1 : -1) * pos(rng), b = u(rng), z0 = u(rng) / 2;
      ASSERT_EQ(KVR_putaij(task, 1 + t, z, a), KVR_RES_OK);
      ASSERT_EQ(KVR_putaij(task, 1 + t, xs, b), KVR_RES_OK);
      ASSERT_EQ(KVR_putconbound(task, 1 + t, KVR_BK_FX, a * z0 + b * x0, a * z0 + b * x0), KVR_RES_OK);
      if (rng() % 2) {
        ASSERT_EQ(KVR_putvarbound(task, z, KVR_BK_RA, z0 - pos(rng), z0 + pos(rng)), KVR_RES_OK);
      }
    }
    int64_t dom = 0;
    if (type == AFCOCO_TYPE_RQUAD) ASSERT_EQ(KVR_appendrquadraticconedomain(task, n, &dom), KVR_RES_OK);
    else ASSERT_EQ(KVR_appendquadraticconedomain(task, n, &dom), KVR_RES_OK);
    std::vector<int32_t> vars(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) vars[size_t(j)] = j;
    acc(dom, vars, std::vector<double>(size_t(n), 0.0));
    ASSERT_NO_FATAL_FAILURE(onandoff());
    merged += kovrainfo_getistat(task, KVR_IINF_PRIVATE_PRESOLVE_ACC_NUM_DUP_VAR_IN_NRMTWO) +
              kovrainfo_getistat(task, KVR_IINF_PRIVATE_PRESOLVE_ACC_NUM_DOUBLETON_CHAIN_IN_NRMTWO);
    std::vector<double> x(static_cast<size_t>(n) + 1), y(static_cast<size_t>(n));
    ASSERT_EQ(KVR_getxx(task, KVR_SOL_ITR, x.data()), KVR_RES_OK);
    ASSERT_EQ(KVR_getaccdoty(task, KVR_SOL_ITR, 0, y.data()), KVR_RES_OK);
    x.resize(size_t(n));
    EXPECT_TRUE(prtest::in_cone(type, x, {}, 1e-8));
    EXPECT_TRUE(prtest::in_dualcone(type, y, {}, 1e-8));
    EXPECT_NEAR(prtest::complementarity(x, y), 0, 1e-7);
  }
  EXPECT_GT(merged, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, AccPresolveRoundTrip,
                         testing::Values(AFCOCO_TYPE_QUAD, AFCOCO_TYPE_RQUAD, AFCOCO_TYPE_PEXP,
                                         AFCOCO_TYPE_PPOW, AFCOCO_TYPE_PGM));

}  // namespace kovraaccpresolve_test
