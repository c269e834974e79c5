// Presolve of ACCs from their members' costs, end to end: members in no row
// and no other ACC, free, fix their duals in the cone; the tasks below are
// solved (or certified) by presolve through those alone, and must agree
// with the hand-derived answer with presolve on and off.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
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

// ---------------------------------------------------------------- generated round trips

// Generated tasks of one cone family whose members are partly dual-fixed:
// heads in no row, free, at a cost in [0.5, 2], tail members free-standing
// at small costs (the costs stay inside the dual cone, so the task stays
// bounded), the others boxed around a point z in the cone and tied by rows
// that hold at z. Presolve on and off must agree, and the postsolved point
// and ACC duals must lie in their cones, complementary.
class AccDualRoundTrip : public AccDual, public testing::WithParamInterface<uint32_t> {};

// A point of the cone of the family with h heads over dimension n.
std::vector<double> inside(uint32_t type, int64_t h, int64_t n, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(-1, 1), pos(0.5, 2);
  std::vector<double> z(size_t(n), 0.0);
  for (int64_t t = 0; t < h; ++t) z[t] = pos(rng);
  double head = z[0];
  if (type == AFCOCO_TYPE_RQUAD) {
    head = std::sqrt(2 * z[0] * z[1]);
  } else if (type != AFCOCO_TYPE_QUAD) {
    double logp = 0;
    for (int64_t t = 0; t < h; ++t) logp += std::log(z[t]) / double(h);
    head = std::exp(logp);
    if (type == AFCOCO_TYPE_DPOW) head *= double(h);
  }
  double s = 0;
  for (int64_t t = h; t < n; ++t) z[t] = u(rng), s += z[t] * z[t];
  if (s > 0) {
    const double scale = 0.7 * head / std::sqrt(s);
    for (int64_t t = h; t < n; ++t) z[t] *= scale;
  }
  return z;
}

TEST_P(AccDualRoundTrip, OnAndOffAgreeAndTheSolutionHolds) {
  const uint32_t type = GetParam();
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(testing::Message() << "type " << type << " seed " << seed);
    KVR_deletetask(&task);
    ASSERT_EQ(KVR_makeemptytask(env, &task), KVR_RES_OK);
    std::mt19937 rng(seed * 104729 + type);
    std::uniform_real_distribution<double> c(-1, 1), w(0.2, 1), hc(0.5, 2);
    const int numacc = 1 + int(rng() % 3);
    struct Acc {
      int64_t h, n;
      std::vector<double> alpha;
      std::vector<int32_t> vars;
    };
    std::vector<Acc> accs;
    std::vector<double> xstar;
    std::vector<bool> boxed;
    int32_t nv = 0;
    for (int a = 0; a < numacc; ++a) {
      Acc q;
      const int64_t tails = type == AFCOCO_TYPE_PGM ? 1 : 1 + int64_t(rng() % 2);
      q.h = type == AFCOCO_TYPE_QUAD ? 1 : 2 + (type == AFCOCO_TYPE_RQUAD ? 0 : int64_t(rng() % 2));
      q.n = q.h + tails;
      if (type == AFCOCO_TYPE_PPOW || type == AFCOCO_TYPE_DPOW) q.alpha.assign(size_t(q.h), 1.0 / double(q.h));
      const std::vector<double> z = inside(type, q.h, q.n, rng);
      for (int64_t t = 0; t < q.n; ++t) {
        q.vars.push_back(nv++);
        xstar.push_back(z[t]);
        boxed.push_back(t == q.h || rng() % 2 == 0);
      }
      accs.push_back(q);
    }
    ASSERT_EQ(KVR_appendvars(task, nv), KVR_RES_OK);
    for (const Acc &q : accs) {
      for (int64_t t = 0; t < q.n; ++t) {
        const int32_t j = q.vars[t];
        if (t == q.h) {
          // The first tail member held away from zero keeps the optimum off
          // the cone's apex, where the interior point ends least accurate.
          const double x = xstar[j], lo = x > 0 ? x : x - w(rng), up = x > 0 ? x + w(rng) : x;
          ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_RA, lo, up), KVR_RES_OK);
          ASSERT_EQ(KVR_putcj(task, j, c(rng)), KVR_RES_OK);
        } else if (boxed[j]) {
          ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_RA, xstar[j] - w(rng), xstar[j] + w(rng)), KVR_RES_OK);
          ASSERT_EQ(KVR_putcj(task, j, c(rng)), KVR_RES_OK);
        } else {
          ASSERT_EQ(KVR_putvarbound(task, j, KVR_BK_FR, -1e30, 1e30), KVR_RES_OK);
          ASSERT_EQ(KVR_putcj(task, j, t < q.h ? hc(rng) : 0.1 * c(rng)), KVR_RES_OK);
        }
      }
    }
    // Rows over the boxed members only, loose at z.
    const int rows = 1 + int(rng() % 2);
    ASSERT_EQ(KVR_appendcons(task, rows), KVR_RES_OK);
    for (int i = 0; i < rows; ++i) {
      double act = 0;
      for (int32_t j = 0; j < nv; ++j) {
        if (!boxed[j] || rng() % 2) continue;
        const double aij = c(rng);
        ASSERT_EQ(KVR_putaij(task, i, j, aij), KVR_RES_OK);
        act += aij * xstar[j];
      }
      ASSERT_EQ(KVR_putconbound(task, i, KVR_BK_UP, -1e30, act + 0.5), KVR_RES_OK);
    }
    for (const Acc &q : accs) {
      int64_t dom = 0;
      switch (type) {
        case AFCOCO_TYPE_QUAD: ASSERT_EQ(KVR_appendquadraticconedomain(task, q.n, &dom), KVR_RES_OK); break;
        case AFCOCO_TYPE_RQUAD: ASSERT_EQ(KVR_appendrquadraticconedomain(task, q.n, &dom), KVR_RES_OK); break;
        case AFCOCO_TYPE_PPOW:
          ASSERT_EQ(KVR_appendprimalpowerconedomain(task, q.n, q.h, q.alpha.data(), &dom), KVR_RES_OK);
          break;
        case AFCOCO_TYPE_DPOW:
          ASSERT_EQ(KVR_appenddualpowerconedomain(task, q.n, q.h, q.alpha.data(), &dom), KVR_RES_OK);
          break;
        default: ASSERT_EQ(KVR_appendprimalgeomeanconedomain(task, q.n, &dom), KVR_RES_OK); break;
      }
      acc(dom, q.vars, std::vector<double>(size_t(q.n), 0.0));
    }
    onandoff();
    if (HasFatalFailure()) return;
    const std::vector<double> x = xx(nv);
    for (size_t a = 0; a < accs.size(); ++a) {
      const Acc &q = accs[a];
      std::vector<double> p;
      for (int32_t j : q.vars) p.push_back(x[j]);
      const std::vector<double> y = doty(int64_t(a), q.n);
      EXPECT_TRUE(prtest::in_cone(type, p, q.alpha, 1e-8)) << "ACC " << a;
      EXPECT_TRUE(prtest::in_dualcone(type, y, q.alpha, 1e-8)) << "ACC " << a;
      EXPECT_NEAR(prtest::complementarity(p, y), 0, 1e-7) << "ACC " << a;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Families, AccDualRoundTrip,
                         testing::Values(AFCOCO_TYPE_QUAD, AFCOCO_TYPE_RQUAD, AFCOCO_TYPE_PPOW,
                                         AFCOCO_TYPE_DPOW, AFCOCO_TYPE_PGM));

}  // namespace kovraaccdual_test
