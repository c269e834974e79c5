// The checks of one ACC that read its members' costs, and the reductions
// of dual-fixed members (in no row and no other ACC, free): what the checks
// find on small fixtures, what the working problem becomes, and the undo on
// a hand-derived solution of the reduced problem.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <memory>
#include <vector>

#include "optimize/afcoco.h"
#include "presolve/accworking.h"
#include "presolve/cones.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/working.h"
#include "prslv/prlogaccdual.h"

namespace checkaccdual_test {

using prtest::AccUndo;
using prtest::AccWorking;
using prtest::kInf;

constexpr double kTol = 1e-12;

// A member: bounds, cost, and its coefficient in row 0 (0: not in it).
struct Member {
  double lo, up, cost, a;
};

// One ACC over members 0..n-1 and a row 0 of the given bounds.
struct Fixture {
  Fixture(uint32_t type, const std::vector<Member> &ms, double rlo, double rup,
          const std::vector<double> &alpha = {})
      : lp(1, int(ms.size())) {
    lp.row(0, rlo, rup);
    for (int j = 0; j < lp.n; ++j) {
      lp.col(j, ms[j].lo, ms[j].up);
      lp.cx[j] = ms[j].cost;
      lp.at(0, j) = ms[j].a;
    }
    a = std::make_unique<AccWorking>(env, lp);
    std::vector<int64_t> idx(ms.size());
    for (int j = 0; j < lp.n; ++j) idx[j] = j;
    a->add(type, idx, alpha);
    a->keep();
  }
  // The working problem as the reductions left it.
  prtest::Lp &now() { return a->w.lp; }
  const std::vector<double> doty(int64_t k, const AccUndo &u) const {
    return {u.doty.begin() + u.dp[k], u.doty.begin() + u.dp[k] + a->acc->n[k]};
  }
  prtest::Env env;
  prtest::Lp lp;
  std::unique_ptr<AccWorking> a;
};

// ---------------------------------------------------------------- the checks

TEST(CheckAccDual, CostsFixRowsHeadsAndTheProblemStatus) {
  struct Case {
    const char *name;
    uint32_t type;
    std::vector<Member> members;
    double rlo, rup;
    std::vector<int32_t> kinds;
    int32_t prosta;
    std::vector<double> rowafter;   // row 0's bounds after (empty: unchanged)
    std::vector<double> direction = {};  // the certificate's primal direction
    std::vector<double> alpha = {};
  } cases[] = {
      // A head rising alone in its row costs v = c/a + cc per unit of the
      // row: where that is not positive the row goes to the bound it reaches.
      {"cost-free head, coefficient 2 in an UP row: the row at its upper bound", AFCOCO_TYPE_QUAD,
       {{0, kInf, 0, 2}, {-kInf, kInf, 0, 1}}, -kInf, 4, {13, 10}, 0, {4, 4}},
      {"coefficient -2 in a LO row: the row at its lower bound", AFCOCO_TYPE_QUAD,
       {{-kInf, kInf, 0, -2}, {-kInf, kInf, 0, 1}}, -4, kInf, {9}, 0, {-4, -4}},
      {"a head whose rise the row does not repay keeps the row", AFCOCO_TYPE_QUAD,
       {{-kInf, kInf, 1, 2}, {-kInf, kInf, 0, 1}}, -kInf, 4, {}, 0, {}},
      {"a head with an upper bound rises no further: the row stays", AFCOCO_TYPE_QUAD,
       {{-kInf, 9, 0, 2}, {-kInf, kInf, 0, 1}}, -kInf, 4, {}, 0, {}},
      {"free-standing head bounded by 5 at cost -1: at its upper bound", AFCOCO_TYPE_QUAD,
       {{-kInf, 5, -1, 0}, {-kInf, kInf, 0, 1}}, -100, 100, {12}, 0, {}},
      {"a rotated cone's root so bounded stays", AFCOCO_TYPE_RQUAD,
       {{-kInf, 5, -1, 0}, {-kInf, kInf, 1, 1}, {-kInf, kInf, 0, 1}}, -100, 100, {}, 0, {}},
      // A free-standing free head: a negative cost pulls it up without end;
      // at no cost a tail member pulled off without bound in one row makes
      // the dual ill-posed, else the dual is forced.
      {"free head of cost -1, tail in rows: dual infeasible along (1, 0, 0)", AFCOCO_TYPE_QUAD,
       {{-kInf, kInf, -1, 0}, {-kInf, kInf, 0, 1}, {-kInf, kInf, 0, 1}}, -100, 100, {},
       PRSLV_PRO_DUALINFEAS, {}, {1, 0, 0}},
      {"cost-free head, tail LO of cost -1 in one row: dual ill-posed", AFCOCO_TYPE_QUAD,
       {{-kInf, kInf, 0, 0}, {0, kInf, -1, 1}}, -100, 100, {}, PRSLV_PRO_ILLPOSED, {}},
      {"the same tail at no cost: dual forcing", AFCOCO_TYPE_QUAD,
       {{-kInf, kInf, 0, 0}, {0, kInf, 0, 1}}, -100, 100, {61}, 0, {}},
      {"all free-standing, costs (5, 3, 4) in the dual cone: zero ACC", AFCOCO_TYPE_QUAD,
       {{-kInf, kInf, 5, 0}, {-kInf, kInf, 3, 0}, {-kInf, kInf, 4, 0}}, -100, 100, {53}, 0, {}},
      // A free-standing head without upper bound at no cost lifts any point
      // into the cone: the ACC goes, once.
      {"cost-free head x >= 1 alone: redundant", AFCOCO_TYPE_QUAD,
       {{1, kInf, 0, 0}, {-kInf, kInf, 0, 1}}, -100, 100, {63}, 0, {}},
      {"two such power heads: removed once", AFCOCO_TYPE_PPOW,
       {{1, kInf, 0, 0}, {2, kInf, 0, 0}, {-kInf, kInf, 0, 1}}, -100, 100, {63}, 0, {}, {},
       {0.5, 0.5}},
      {"geometric mean with one head not dual-fixed stays", AFCOCO_TYPE_PGM,
       {{-kInf, kInf, 2, 0}, {-kInf, kInf, 1, 1}, {-kInf, kInf, 3, 0}}, -100, 100, {}, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.type, c.members, c.rlo, c.rup, c.alpha);
    AccWorking &a = *f.a;
    ASSERT_EQ(a.check(), 0);
    EXPECT_EQ(a.w.stats.prosta, c.prosta);
    EXPECT_EQ(a.kinds(), c.kinds);
    if (!c.rowafter.empty()) {
      EXPECT_EQ(f.now().bkc[0], KVR_BK_FX);
      EXPECT_EQ(f.now().blc[0], c.rowafter[0]);
      EXPECT_EQ(f.now().buc[0], c.rowafter[1]);
    }
    for (size_t t = 0; t < c.direction.size(); ++t) EXPECT_EQ(a.xx[t], c.direction[t]) << t;
    if (c.kinds == std::vector<int32_t>{12}) {
      EXPECT_EQ(f.now().bkx[0], KVR_BK_FX);
    }
    if (c.prosta == 0) {
      EXPECT_EQ(prtest::joined(a.w.faults()), "");
    }
  }
}

// ---------------------------------------------------------------- dual fixings

// 2 x0 x1 >= z^2 with both roots dual-fixed (costs 3 and 1) becomes the
// quadratic cone of u, v = (x0 +- x1)/sqrt 2 on the same variables; the undo
// rotates the solution and the duals back.
TEST(AccDualFixings, RotatedRootsTurnIntoAQuadraticCone) {
  Fixture f(AFCOCO_TYPE_RQUAD, {{-kInf, kInf, 3, 0}, {-kInf, kInf, 1, 0}, {-kInf, kInf, 0, 1}},
            -100, 100);
  AccWorking &a = *f.a;
  ASSERT_EQ(a.check(), 0);
  ASSERT_EQ(a.kinds(), std::vector<int32_t>{69});
  ASSERT_EQ(a.acc->num, 2);
  EXPECT_EQ(a.acc->type[1], AFCOCO_TYPE_QUAD);
  EXPECT_EQ(std::vector<int64_t>(afcoco_getidx(a.acc, 1), afcoco_getidx(a.acc, 1) + 3),
            (std::vector<int64_t>{0, 1, 2}));
  EXPECT_NEAR(f.now().cx[0], 2.82842712474619, kTol);
  EXPECT_NEAR(f.now().cx[1], 1.414213562373095, kTol);
  EXPECT_EQ(prtest::joined(a.w.faults()), "");
  // (u, v, z) = (3, 1, 2) inside the quadratic cone; the reduced duals of
  // the free u and v are their costs.
  AccUndo u(a);
  u.xx = {3, 1, 2};
  const std::vector<double> dn = {f.now().cx[0], f.now().cx[1], -0.5};
  std::copy(dn.begin(), dn.end(), u.doty.begin() + u.dp[1]);
  u.status[1] = 3;
  ASSERT_EQ(u.run(), 0);
  EXPECT_NEAR(u.xx[0], 4 / std::sqrt(2.0), kTol);
  EXPECT_NEAR(u.xx[1], 2 / std::sqrt(2.0), kTol);
  const std::vector<double> d = f.doty(0, u);
  EXPECT_NEAR(d[0], 3, kTol);
  EXPECT_NEAR(d[1], 1, kTol);
  EXPECT_EQ(d[2], -0.5);
  EXPECT_EQ(u.status[0], 3);
  EXPECT_TRUE(prtest::in_cone(AFCOCO_TYPE_RQUAD, {u.xx[0], u.xx[1], 2}, {}, kTol));
}

// Power and geometric-mean heads that are dual-fixed fold into the first of
// them, at the least cost T per unit of their product; the undo puts them
// where the means inequality holds with equality (c_i x_i proportional to
// the exponents), which leaves their product at the new head's value.
TEST(AccDualFixings, HeadsFoldIntoOneAtTheirLeastCost) {
  struct Case {
    const char *name;
    uint32_t type;
    std::vector<double> alpha;
    std::vector<double> heads;  // costs of the dual-fixed heads; NAN: in a row
    int32_t kind;
    uint32_t newtype;
    std::vector<double> newalpha;
    double T;
    std::vector<double> back;  // the heads' values when the new head is 1
  } cases[] = {
      {"power (0.5, 0.5) at costs 2 and 8", AFCOCO_TYPE_PPOW, {0.5, 0.5}, {2, 8}, 68,
       AFCOCO_TYPE_QUAD, {}, 8, {2, 0.5}},
      {"power (1, 1) at costs 2 and 8: exponents weigh by their share", AFCOCO_TYPE_PPOW, {1, 1},
       {2, 8}, 68, AFCOCO_TYPE_QUAD, {}, 8, {2, 0.5}},
      {"dual power (0.5, 0.5) at costs 2 and 8", AFCOCO_TYPE_DPOW, {0.5, 0.5}, {2, 8}, 68,
       AFCOCO_TYPE_QUAD, {}, 4, {1, 0.25}},
      {"geometric mean, x1 and x3 at costs 1 and 4", AFCOCO_TYPE_PGM, {}, {1, NAN, 4}, 72,
       AFCOCO_TYPE_PPOW, {2.0 / 3, 1.0 / 3}, 4, {2, NAN, 0.5}},
      {"power (0.2, 0.3, 0.5), the last two at costs 3 and 5", AFCOCO_TYPE_PPOW, {0.2, 0.3, 0.5},
       {NAN, 3, 5}, 72, AFCOCO_TYPE_PPOW, {0.8, 0.2}, 8, {NAN, 1, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int h = int(c.heads.size()), n = h + 1;
    std::vector<Member> ms;
    for (double cost : c.heads) ms.push_back(std::isnan(cost) ? Member{-kInf, kInf, 1, 1} : Member{-kInf, kInf, cost, 0});
    ms.push_back({-kInf, kInf, 0, 1});
    Fixture f(c.type, ms, -100, 100, c.alpha);
    AccWorking &a = *f.a;
    ASSERT_EQ(a.check(), 0);
    ASSERT_EQ(a.kinds(), std::vector<int32_t>{c.kind});
    ASSERT_EQ(a.acc->num, 2);
    EXPECT_FALSE(afcoco_isactive(a.acc, 0));
    EXPECT_EQ(a.acc->type[1], c.newtype);
    const int64_t m = a.acc->n[1];
    const int64_t *idx = afcoco_getidx(a.acc, 1);
    int first = -1;
    for (int t = 0; t < h; ++t)
      if (!std::isnan(c.heads[t]) && first < 0) first = t;
    EXPECT_EQ(idx[0], first);
    EXPECT_EQ(idx[m - 1], n - 1);
    EXPECT_NEAR(f.now().cx[first], c.T, 1e-12 * c.T);
    for (size_t t = 0; t < c.newalpha.size(); ++t)
      EXPECT_NEAR(a.acc->par[1]->val[t], c.newalpha[t], kTol) << t;
    for (int t = first + 1; t < h; ++t) {
      if (std::isnan(c.heads[t])) continue;
      EXPECT_EQ(f.now().bkx[t], KVR_BK_FX) << t;
    }
    EXPECT_EQ(prtest::joined(a.w.faults()), "");
    // The new head at 1, the other members at 0.7 with duals of their own.
    AccUndo u(a);
    for (int j = 0; j < n; ++j) u.xx[j] = 0.7, u.skx[j] = KVR_SK_SUPBAS;
    u.xx[first] = 1;
    std::vector<double> dn(static_cast<size_t>(m));
    for (int64_t t = 0; t < m; ++t) dn[size_t(t)] = 10 + double(t);
    std::copy(dn.begin(), dn.end(), u.doty.begin() + u.dp[1]);
    ASSERT_EQ(u.run(), 0);
    const std::vector<double> d = f.doty(0, u);
    int64_t t1 = 1;
    for (int t = 0; t < h; ++t) {
      if (std::isnan(c.heads[t])) {
        EXPECT_EQ(d[t], dn[size_t(t1++)]) << t;
        continue;
      }
      EXPECT_NEAR(u.xx[t], c.back[t], kTol) << t;
      EXPECT_NEAR(d[t], c.heads[t], kTol) << t;
      EXPECT_EQ(u.skx[t], KVR_SK_SUPBAS);
    }
    EXPECT_EQ(d[n - 1], dn[size_t(m - 1)]);
  }
}

// ---------------------------------------------------------------- dual singletons

// Every member but j dual-fixed: j takes the cost c_j - v and the lower
// bound 0, the others go to 0, and the undo puts them where the cone holds
// with equality against j's value t = 2, with their costs as duals.
TEST(AccDualSingleton, OneMemberLeftTakesTheConesCost) {
  struct Case {
    const char *name;
    uint32_t type;
    std::vector<double> alpha;
    std::vector<Member> members;  // j: the one in the row
    int32_t kind;
    int32_t key;  // j's key after
    double lo, up, v;
    std::vector<double> back;  // the members' values when j is 2
  } cases[] = {
      {"power (0.5, 0.5): x0, z at costs 2 and 3", AFCOCO_TYPE_PPOW, {0.5, 0.5},
       {{-kInf, kInf, 2, 0}, {-kInf, kInf, 1, 1}, {-kInf, kInf, 3, 0}}, 70, KVR_BK_LO, 0, kInf,
       1.125, {1.125, 2, -1.5}},
      {"the same head LO at 1 keeps its bounds", AFCOCO_TYPE_PPOW, {0.5, 0.5},
       {{-kInf, kInf, 2, 0}, {1, kInf, 1, 1}, {-kInf, kInf, 3, 0}}, 70, KVR_BK_LO, 1, kInf, 1.125,
       {1.125, 2, -1.5}},
      {"the same head UP at 5 becomes [0, 5]", AFCOCO_TYPE_PPOW, {0.5, 0.5},
       {{-kInf, kInf, 2, 0}, {-kInf, 5, 1, 1}, {-kInf, kInf, 3, 0}}, 70, KVR_BK_RA, 0, 5, 1.125,
       {1.125, 2, -1.5}},
      {"dual power (0.5, 0.5): x0, z at costs 2 and 3", AFCOCO_TYPE_DPOW, {0.5, 0.5},
       {{-kInf, kInf, 2, 0}, {-kInf, kInf, 1, 1}, {-kInf, kInf, 3, 0}}, 70, KVR_BK_LO, 0, kInf, 4.5,
       {4.5, 2, -6}},
      {"rotated: x1, z at costs 2 and 4", AFCOCO_TYPE_RQUAD, {},
       {{-kInf, kInf, 1, 1}, {-kInf, kInf, 2, 0}, {-kInf, kInf, 4, 0}}, 71, KVR_BK_LO, 0, kInf, 4,
       {2, 4, -4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int n = int(c.members.size());
    int j = 0;
    while (c.members[j].a == 0) ++j;
    Fixture f(c.type, c.members, -100, 100, c.alpha);
    AccWorking &a = *f.a;
    ASSERT_EQ(a.check(), 0);
    ASSERT_EQ(a.kinds(), std::vector<int32_t>{c.kind});
    EXPECT_FALSE(afcoco_isactive(a.acc, 0));
    EXPECT_EQ(a.acc->num, 1);
    EXPECT_EQ(f.now().bkx[j], c.key);
    EXPECT_EQ(f.now().blx[j], c.lo);
    if (c.key == KVR_BK_RA) {
      EXPECT_EQ(f.now().bux[j], c.up);
    }
    EXPECT_NEAR(f.now().cx[j], 1 - c.v, kTol);
    for (int t = 0; t < n; ++t) {
      if (t == j) continue;
      EXPECT_EQ(f.now().bkx[t], KVR_BK_FX) << t;
    }
    EXPECT_EQ(prtest::joined(a.w.faults()), "");
    // j = 2 with a lower-bound dual 0.25 (kept for the bookkeeping): the
    // cone's dual on j takes it where the reduction gave j that bound.
    AccUndo u(a);
    u.xx[j] = 2, u.skx[j] = KVR_SK_LOW, u.slx[j] = 0.25;
    ASSERT_EQ(u.run(), 0);
    const std::vector<double> d = f.doty(0, u);
    const bool own = c.lo > 0;
    for (int t = 0; t < n; ++t) {
      EXPECT_NEAR(u.xx[t], c.back[t], kTol) << t;
      EXPECT_NEAR(d[t], t == j ? c.v + (own ? 0 : 0.25) : c.members[t].cost, kTol) << t;
    }
    EXPECT_EQ(u.slx[j], own ? 0.25 : 0);
    EXPECT_EQ(u.status[0], 7);
    EXPECT_TRUE(prtest::in_cone(c.type, u.xx, c.alpha, 1e-12));
    EXPECT_TRUE(prtest::in_dualcone(c.type, d, c.alpha, 1e-12));
    EXPECT_NEAR(prtest::complementarity(u.xx, d), own ? 0 : 0.5, 1e-12);
  }
}

// A head fixed before the reduction may leave the problem before its
// record: the undo reads its value from its bound, not the solution.
TEST(AccDualSingleton, FixedHeadTakesItsBound) {
  Fixture f(AFCOCO_TYPE_PPOW, {{-kInf, kInf, 2, 0}, {2, 2, 1, 0}, {-kInf, kInf, 3, 0}}, -100, 100,
            {0.5, 0.5});
  AccWorking &a = *f.a;
  ASSERT_EQ(a.check(), 0);
  ASSERT_EQ(a.kinds(), std::vector<int32_t>{70});
  EXPECT_EQ(f.now().bkx[1], KVR_BK_FX);
  EXPECT_NEAR(f.now().cx[1], 1 - 1.125, kTol);
  AccUndo u(a);
  ASSERT_EQ(u.run(), 0);
  EXPECT_NEAR(u.xx[0], 1.125, kTol);
  EXPECT_EQ(u.xx[1], 2);
  EXPECT_NEAR(u.xx[2], -1.5, kTol);
}

// The tail member left: the heads fold into the first one at their least
// cost V per unit of product, and the ACC becomes (first head, z).
TEST(AccDualSingleton, TailMemberLeftKeepsATwoMemberCone) {
  Fixture f(AFCOCO_TYPE_PPOW, {{-kInf, kInf, 2, 0}, {-kInf, kInf, 8, 0}, {-kInf, kInf, 0, 1}},
            -100, 100, {0.5, 0.5});
  AccWorking &a = *f.a;
  ASSERT_EQ(prlog_accdualsingleton(&a.w.param, a.w.ctx, &a.sol, &a.w.stats, &a.w.work, 0), 0);
  ASSERT_EQ(a.kinds(), std::vector<int32_t>{70});
  ASSERT_EQ(a.acc->num, 2);
  EXPECT_EQ(a.acc->type[1], AFCOCO_TYPE_QUAD);
  EXPECT_EQ(std::vector<int64_t>(afcoco_getidx(a.acc, 1), afcoco_getidx(a.acc, 1) + 2),
            (std::vector<int64_t>{0, 2}));
  EXPECT_NEAR(f.now().cx[0], 8, kTol);
  EXPECT_EQ(f.now().bkx[1], KVR_BK_FX);
  EXPECT_EQ(prtest::joined(a.w.faults()), "");
  AccUndo u(a);
  u.xx = {1.5, 0, -1.5};
  const double dn[2] = {8, 8};
  std::copy(dn, dn + 2, u.doty.begin() + u.dp[1]);
  ASSERT_EQ(u.run(), 0);
  EXPECT_NEAR(u.xx[0], 3, kTol);
  EXPECT_NEAR(u.xx[1], 0.75, kTol);
  const std::vector<double> d = f.doty(0, u);
  EXPECT_NEAR(d[0], 2, kTol);
  EXPECT_NEAR(d[1], 8, kTol);
  EXPECT_EQ(d[2], 8);
}

}  // namespace checkaccdual_test
