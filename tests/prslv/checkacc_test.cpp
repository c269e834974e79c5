// The pass over the affine conic constraints and its reductions: the cone
// step search, the checks of one ACC on small fixtures (what they find, what
// the working problem becomes, and that the bookkeeping stays exact), and
// the undo of the reductions on a hand-derived solution.
#include <gtest/gtest.h>
#include <kovra.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "optimize/afcoco.h"
#include "presolve/cones.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/accworking.h"
#include "presolve/working.h"
#include "prslv/checkacc.h"
#include "prslv/postsolv.h"
#include "prslv/prlog.h"
#include "prslv/prlogacc.h"
#include "prslv/prslvstk.h"
#include "prslv/reduce.h"

namespace checkacc_test {

using prtest::kInf;

using prtest::AccWorking;
using prtest::AccUndo;

// ---------------------------------------------------------------- step search

TEST(ReduceAccStep, DoublingTmaxAndNonFiniteInput) {
  prtest::Env env;
  prtest::Lp lp(0, 3);
  AccWorking a(env, lp);
  a.add(AFCOCO_TYPE_QUAD, {0, 1});
  a.add(AFCOCO_TYPE_RQUAD, {0, 1, 2});
  struct Case {
    int64_t k;
    std::vector<double> x, d;
    double t0, tmax;
    int32_t ok;
    double t;
  } cases[] = {
      // Inside already: t0, or 0 for a negative t0.
      {0, {2, 1}, {1, 0}, 0.5, 10, 1, 0.5},
      {0, {2, 1}, {1, 0}, -1, 10, 1, 0},
      // Enters at 3.5: tried at 1, 2, 4.
      {0, {-3.5, 0}, {1, 0}, 0.25, 100, 1, 4},
      {0, {-3.5, 0}, {1, 0}, 0.25, 1, 0, 0},
      // Every cone tests tmax, not only the quadratic one.
      {1, {-3.5, 1, 0}, {1, 0, 0}, 0, 100, 1, 4},
      {1, {-3.5, 1, 0}, {1, 0, 0}, 0, 2, 0, 0},
      // A direction that never reaches the cone, an infinite tmax, a
      // non-finite direction: no step, and the search ends.
      {0, {-1, 0}, {0, 1}, 0, kInf, 0, 0},
      {1, {-1, 1, 0}, {0, 0, 0}, 0, kInf, 0, 0},
      {1, {-1, 1, 0}, {NAN, 0, 0}, 0, kInf, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " x0 " << c.x[0] << " tmax " << c.tmax);
    int32_t ok = -1;
    double t = c.t0;
    ASSERT_EQ(reduce_accstep(&a.w.param, a.w.ctx, c.k, 1, c.x.data(), c.d.data(), c.tmax, &ok, &t), 0);
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(t, c.t);
    }
  }
}

// ---------------------------------------------------------------- checks of one ACC

// Primal point (1, 2, 0) of x1 <= 1, x2 = 2, x3 = 0 lies 1/sqrt 2 from the
// cone: the certificate is the ACC dual, in the dual cone, with a negative
// product against every point of the bounds.
TEST(CheckAccIdx, PrimalInfeasibleFromTheMostFavourablePoint) {
  prtest::Env env;
  prtest::Lp lp(0, 3);
  lp.col(0, -kInf, 1), lp.col(1, 2, 2), lp.col(2, 0, 0);
  AccWorking a(env, lp);
  a.add(AFCOCO_TYPE_QUAD, {0, 1, 2});
  a.keep();
  ASSERT_EQ(a.check(), 0);
  EXPECT_EQ(a.w.stats.prosta, PRSLV_PRO_PRIMINFEAS);
  EXPECT_EQ(a.sol.solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
  const std::vector<double> y(a.sol.doty, a.sol.doty + 3);
  EXPECT_TRUE(prtest::in_dualcone(AFCOCO_TYPE_QUAD, y, {}));
  // sup over the bounds of -y'x: x1 at its upper bound 1 when y1 < 0.
  EXPECT_LT(y[0] * 1 + y[1] * 2, 0);
}

// Free-standing members x1 >= 0 (cost 1), x2 free (cost 2): the direction
// (1, -1) lowers the objective without end.
TEST(CheckAccIdx, DualInfeasibleFromFreeStandingCosts) {
  prtest::Env env;
  prtest::Lp lp(0, 2);
  lp.col(0, 0, kInf);
  lp.cx = {1, 2};
  AccWorking a(env, lp);
  a.add(AFCOCO_TYPE_QUAD, {0, 1});
  a.keep();
  ASSERT_EQ(a.check(), 0);
  EXPECT_EQ(a.w.stats.prosta, PRSLV_PRO_DUALINFEAS);
  const std::vector<double> d{a.xx[0], a.xx[1]};
  EXPECT_TRUE(prtest::in_cone(AFCOCO_TYPE_QUAD, d, {}));
  EXPECT_LT(d[0] + 2 * d[1], 0);
}

// A rotated root at zero against a norm part held away from zero: the
// certificate leans on the root, stepping along it when (1, 1, -1, ...)
// lies outside the cone.
TEST(CheckAccIdx, RotatedZeroRootCertificate) {
  for (int norms : {1, 3}) {
    SCOPED_TRACE(norms);
    prtest::Env env;
    prtest::Lp lp(0, 2 + norms);
    lp.col(0, 0, 1e-12), lp.col(1, -kInf, -1);
    for (int t = 0; t < norms; ++t) lp.col(2 + t, 0.5, 1);
    AccWorking a(env, lp);
    std::vector<int64_t> idx(size_t(2 + norms));
    for (int t = 0; t < 2 + norms; ++t) idx[size_t(t)] = t;
    a.add(AFCOCO_TYPE_RQUAD, idx);
    a.keep();
    ASSERT_EQ(prlog_rquadprimalzeroroot(&a.w.param, a.w.ctx, &a.sol, &a.w.stats, &a.w.work, 0, 0), 0);
    EXPECT_EQ(a.w.stats.prosta, PRSLV_PRO_PRIMINFEAS);
    EXPECT_EQ(a.kinds(), std::vector<int32_t>{});
    std::vector<double> want{norms == 1 ? 1.0 : 2.0, 1};
    want.resize(size_t(2 + norms), -1);
    for (int t = 0; t < 2 + norms; ++t) EXPECT_NEAR(a.sol.doty[t], want[size_t(t)], 1e-12) << t;
  }
}

// Exponential cones whose bounds or costs leave no point: the certificate
// of each, with nothing pushed.
TEST(CheckAccIdx, ExponentialCertificates) {
  struct Case {
    const char *name;
    uint32_t type;
    std::vector<std::pair<double, double>> bounds;
    std::vector<double> cost;
    int32_t prosta;
    std::vector<double> y;  // the ACC dual, or the primal direction
  } cases[] = {
      {"x0 <= -1", AFCOCO_TYPE_PEXP, {{-kInf, -1}, {-kInf, kInf}, {-kInf, kInf}}, {0, 0, 0},
       PRSLV_PRO_PRIMINFEAS, {1, 0, 0}},
      {"x1 <= -1", AFCOCO_TYPE_PEXP, {{-kInf, kInf}, {-kInf, -1}, {-kInf, kInf}}, {0, 0, 0},
       PRSLV_PRO_PRIMINFEAS, {0, 1, 0}},
      {"s2 >= 1", AFCOCO_TYPE_DEXP, {{-kInf, kInf}, {-kInf, kInf}, {1, kInf}}, {0, 0, 0},
       PRSLV_PRO_PRIMINFEAS, {0, 0, -1}},
      {"x0 in [-1, 0] with x2 >= 0.5", AFCOCO_TYPE_PEXP, {{-1, 0}, {-kInf, kInf}, {0.5, kInf}},
       {0, 0, 0}, PRSLV_PRO_PRIMINFEAS, {0.36787944117144233, 0, -1}},
      {"free-standing x0 of cost -1", AFCOCO_TYPE_PEXP, {{-kInf, kInf}, {-1, 1}, {-1, 1}},
       {-1, 0, 0}, PRSLV_PRO_DUALINFEAS, {1, 0, 0}},
      {"free-standing x2 of cost 1", AFCOCO_TYPE_PEXP, {{0, 1}, {0, 1}, {-kInf, kInf}},
       {0, 0, 1}, PRSLV_PRO_DUALINFEAS, {0, 0, -1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    prtest::Lp lp(0, 3);
    for (int j = 0; j < 3; ++j) lp.col(j, c.bounds[j].first, c.bounds[j].second);
    lp.cx = c.cost;
    AccWorking a(env, lp);
    a.add(c.type, {0, 1, 2});
    a.keep();
    ASSERT_EQ(a.check(), 0);
    EXPECT_EQ(a.w.stats.prosta, c.prosta);
    EXPECT_EQ(a.kinds(), std::vector<int32_t>{});
    const bool primal = c.prosta == PRSLV_PRO_PRIMINFEAS;
    for (int t = 0; t < 3; ++t) EXPECT_NEAR(primal ? a.sol.doty[t] : a.xx[t], c.y[t], 1e-12) << t;
  }
}

// What the checks make of small cones: the reduction kinds pushed, the
// bounds the members end with, and whether the ACC is still there. Every
// member sits in one row (except where a case makes it free-standing), so
// that the bookkeeping of the rows is checked too.
TEST(CheckAccIdx, ReductionsOnSmallCones) {
  struct Member {
    double lo, up, cost;
    bool inrow;
  };
  struct Case {
    const char *name;
    uint32_t type;
    std::vector<Member> members;
    std::vector<int32_t> kinds;
    std::vector<std::pair<double, double>> bounds;  // after, per member
    bool active;
    std::vector<double> alpha = {};  // power cones
  } cases[] = {
      // A cost-free head without upper bound in the row (coefficient 1)
      // first fixes it at its upper bound (kind 10).
      {"one-member quadratic cone: x1 >= 0", AFCOCO_TYPE_QUAD, {{-kInf, kInf, 0, true}}, {56},
       {{0, kInf}}, false},
      {"head lower bound 0 is implied", AFCOCO_TYPE_QUAD,
       {{0, kInf, 0, true}, {-kInf, kInf, 0, true}}, {13, 10}, {{-kInf, kInf}, {-kInf, kInf}}, true},
      {"free-standing tail at 0, then an empty tail", AFCOCO_TYPE_QUAD,
       {{-kInf, 3, 0, true}, {-2, 3, 0, false}}, {36, 56}, {{0, 3}, {0, 0}}, false},
      {"free-standing tail at its lower bound 1 (cost 2)", AFCOCO_TYPE_QUAD,
       {{-kInf, kInf, 0, true}, {1, kInf, 2, false}, {-kInf, kInf, 0, true}}, {36, 10},
       {{-kInf, kInf}, {1, 1}, {-kInf, kInf}}, true},
      {"free-standing tail at -1 with cost 2 stays", AFCOCO_TYPE_QUAD,
       {{-kInf, kInf, 0, true}, {-1, kInf, 2, false}}, {10}, {{-kInf, kInf}, {-1, kInf}}, true},
      {"rotated cone with a zero tail: heads from 0", AFCOCO_TYPE_RQUAD,
       {{-kInf, kInf, 0, true}, {-kInf, 5, 0, true}, {0, 0, 0, true}, {0, 0, 0, true}}, {56},
       {{0, kInf}, {0, 5}, {0, 0}, {0, 0}}, false},
      {"tail member at 1e-7 is compressed away", AFCOCO_TYPE_QUAD,
       {{-kInf, kInf, 0, true}, {-kInf, kInf, 0, true}, {1e-7, 1e-7, 0, true},
        {-kInf, kInf, 0, true}},
       {10, 55}, {{-kInf, kInf}, {-kInf, kInf}, {1e-7, 1e-7}, {-kInf, kInf}}, false},
      {"all members fixed inside the cone", AFCOCO_TYPE_QUAD,
       {{5, 5, 0, true}, {3, 3, 0, true}, {4, 4, 0, true}}, {44}, {{5, 5}, {3, 3}, {4, 4}},
       false},
      {"singleton: (5, 3, x2) gives |x2| <= 4", AFCOCO_TYPE_QUAD,
       {{5, 5, 0, true}, {3, 3, 0, true}, {-kInf, kInf, 0, true}}, {54},
       {{5, 5}, {3, 3}, {-4, 4}}, false},
      {"singleton within its own bounds [0, 10] (10 > 5 is implied)", AFCOCO_TYPE_QUAD,
       {{5, 5, 0, true}, {3, 3, 0, true}, {0, 10, 0, true}}, {14, 54}, {{5, 5}, {3, 3}, {0, 4}},
       false},
      {"singleton head: x0 >= |(3, 4)|", AFCOCO_TYPE_QUAD,
       {{-kInf, kInf, 0, true}, {3, 3, 0, true}, {4, 4, 0, true}}, {54},
       {{5, kInf}, {3, 3}, {4, 4}}, false},
      {"singleton on the boundary is forcing: x3 = 0", AFCOCO_TYPE_QUAD,
       {{5, 5, 0, true}, {3, 3, 0, true}, {4, 4, 0, true}, {-kInf, kInf, 0, true}}, {43},
       {{5, 5}, {3, 3}, {4, 4}, {0, 0}}, false},
      {"rotated singleton head: 2 x0 2 >= 8", AFCOCO_TYPE_RQUAD,
       {{-kInf, kInf, 0, true}, {2, 2, 0, true}, {2, 2, 0, true}, {2, 2, 0, true}}, {54},
       {{2, kInf}, {2, 2}, {2, 2}, {2, 2}}, false},
      {"exponential singleton (1, x1, -1): x1 in [0, 1/W(1)]", AFCOCO_TYPE_PEXP,
       {{1, 1, 0, true}, {-kInf, kInf, 0, true}, {-1, -1, 0, true}}, {54},
       {{1, 1}, {0, 1.7632228343518968}, {-1, -1}}, false},
      {"forcing: x0 <= 5 against the fixed tail (3, 4)", AFCOCO_TYPE_QUAD,
       {{-kInf, 5, 0, true}, {3, 3, 0, true}, {4, 4, 0, true}}, {43}, {{5, 5}, {3, 3}, {4, 4}},
       false},
      {"forcing: x0 <= 5 with tail members at their bounds 3 and -4", AFCOCO_TYPE_QUAD,
       {{-kInf, 5, 0, true}, {3, 9, 0, true}, {-9, -4, 0, true}}, {43}, {{5, 5}, {3, 3}, {-4, -4}},
       false},
      {"slack: a tail bound beyond the head's 10 goes", AFCOCO_TYPE_QUAD,
       {{-kInf, 10, 0, true}, {-20, 20, 0, true}}, {15}, {{-kInf, 10}, {-kInf, kInf}}, true},
      {"power forcing: heads 4 and 1 against a tail of 2", AFCOCO_TYPE_PPOW,
       {{-kInf, 4, 0, true}, {-kInf, 1, 0, true}, {2, 2, 0, true}}, {43}, {{4, 4}, {1, 1}, {2, 2}},
       false, {0.5, 0.5}},
      {"rotated forcing: 2 x0 x1 >= 4 with x0, x1 <= 1 and 2 fixed", AFCOCO_TYPE_RQUAD,
       {{-kInf, 1, 0, true}, {-kInf, 2, 0, true}, {2, 2, 0, true}}, {43}, {{1, 1}, {2, 2}, {2, 2}},
       false},
      {"dual exponential singleton stays", AFCOCO_TYPE_DEXP,
       {{1, 1, 0, true}, {-kInf, kInf, 0, true}, {-1, -1, 0, true}}, {},
       {{1, 1}, {-kInf, kInf}, {-1, -1}}, true},
      // Rotated cones: a root at zero takes the norm part with it; a lone
      // cost-free root leaves both roots nonnegative.
      {"rotated root r0 in [0, 1e-12]: r0 = x = 0, r1 >= 0", AFCOCO_TYPE_RQUAD,
       {{0, 1e-12, 0, true}, {-kInf, kInf, 0, true}, {-1, 1, 0, true}}, {13, 45},
       {{0, 0}, {0, kInf}, {0, 0}}, false},
      {"rotated lone root r0 >= 1: r0 >= 1, r1 >= 0", AFCOCO_TYPE_RQUAD,
       {{1, kInf, 0, false}, {-kInf, kInf, 0, true}, {-kInf, kInf, 0, true}}, {10, 60},
       {{1, kInf}, {0, kInf}, {-kInf, kInf}}, false},
      // A lone free head at no cost fixes the dual: the other heads keep
      // x >= 0, the lone one stays free.
      {"dual forcing: lone free rotated root", AFCOCO_TYPE_RQUAD,
       {{-kInf, kInf, 0, false}, {-kInf, 5, 0, true}, {-kInf, kInf, 0, true}}, {61},
       {{-kInf, kInf}, {0, 5}, {-kInf, kInf}}, false},
      {"dual forcing: lone free quadratic head", AFCOCO_TYPE_QUAD,
       {{-kInf, kInf, 0, false}, {-kInf, kInf, 0, true}}, {61},
       {{-kInf, kInf}, {-kInf, kInf}}, false},
      // Fixed heads (out of the rows, as fixed variables are by then) fold
      // into one, whose new ACC replaces this one.
      {"power heads fixed at 2 and 8: one head 2^0.3 8^0.7", AFCOCO_TYPE_PPOW,
       {{2, 2, 1, false}, {8, 8, 1, false}, {-kInf, kInf, 0, true}}, {57},
       {{5.278031643091577, 5.278031643091577}, {0, 0}, {-kInf, kInf}}, false, {0.3, 0.7}},
      {"geometric mean with heads 4 and 1 fixed: head 2", AFCOCO_TYPE_PGM,
       {{4, 4, 0, false}, {-kInf, kInf, 0, true}, {1, 1, 0, false}, {-kInf, kInf, 0, true}}, {58},
       {{2, 2}, {-kInf, kInf}, {0, 0}, {-kInf, kInf}}, false},
      {"rotated roots fixed at 2 and 4: a quadratic cone with head 4", AFCOCO_TYPE_RQUAD,
       {{2, 2, 1, false}, {4, 4, 1, false}, {-kInf, kInf, 0, true}}, {59},
       {{4, 4}, {0, 0}, {-kInf, kInf}}, false},
      // Exponential cones with a member pinned at zero become bounds; the
      // zero ranges are then fixed.
      {"exponential x0 in [-1, 0]: x0 = x1 = 0, x2 <= 0", AFCOCO_TYPE_PEXP,
       {{-1, 0, 0, true}, {-kInf, kInf, 0, true}, {-3, 5, 0, true}}, {49, 6, 6},
       {{0, 0}, {0, 0}, {-3, 0}}, false},
      {"exponential x1 <= 0: x0 >= 0, x1 = 0, x2 <= 0", AFCOCO_TYPE_PEXP,
       {{-kInf, kInf, 0, true}, {-kInf, 0, 0, true}, {-kInf, kInf, 0, true}}, {50, 6},
       {{0, kInf}, {0, 0}, {-kInf, 0}}, false},
      {"dual exponential s0 <= 1e-12: s0 = s2 = 0, s1 >= 0", AFCOCO_TYPE_DEXP,
       {{-kInf, 1e-12, 0, true}, {-kInf, kInf, 0, true}, {-kInf, kInf, 0, true}}, {64, 6, 6},
       {{0, 0}, {0, kInf}, {0, 0}}, false},
      {"dual exponential s2 >= 0: s0, s1 >= 0, s2 = 0", AFCOCO_TYPE_DEXP,
       {{-kInf, kInf, 0, true}, {-kInf, kInf, 0, true}, {0, kInf, 0, true}}, {65, 6},
       {{0, kInf}, {0, kInf}, {0, 0}}, false},
      // Free-standing cost-free members that the cone lets run off (the
      // members alone in the row first push it to a bound).
      {"exponential x0 and x1 free-standing at no cost: redundant", AFCOCO_TYPE_PEXP,
       {{-kInf, kInf, 0, false}, {-kInf, kInf, 0, false}, {-1, 1, 0, true}}, {63},
       {{-kInf, kInf}, {-kInf, kInf}, {-1, 1}}, false},
      {"exponential lone x0: x1 >= 0", AFCOCO_TYPE_PEXP,
       {{-kInf, kInf, 0, false}, {-kInf, kInf, 0, true}, {-kInf, kInf, 0, true}}, {9, 51},
       {{-kInf, kInf}, {0, kInf}, {-kInf, kInf}}, false},
      {"exponential lone x2: x0, x1 >= 0", AFCOCO_TYPE_PEXP,
       {{-kInf, kInf, 0, true}, {-kInf, kInf, 0, true}, {-kInf, 3, 0, false}}, {10, 52},
       {{0, kInf}, {0, kInf}, {-kInf, 3}}, false},
      {"dual exponential lone s0: s2 <= 0", AFCOCO_TYPE_DEXP,
       {{-kInf, kInf, 0, false}, {-kInf, kInf, 0, true}, {-kInf, kInf, 0, true}}, {66},
       {{-kInf, kInf}, {-kInf, kInf}, {-kInf, 0}}, false},
      {"dual exponential lone s1: s0 >= 0, s2 <= 0", AFCOCO_TYPE_DEXP,
       {{-kInf, kInf, 0, true}, {-kInf, kInf, 0, false}, {-kInf, kInf, 0, true}}, {10, 67},
       {{0, kInf}, {-kInf, kInf}, {-kInf, 0}}, false},
      // A member that may run off alone in a costless row pushes the row to
      // a bound; the dual cone's third member has no such side.
      {"exponential x0 alone in a row: row at its upper bound", AFCOCO_TYPE_PEXP,
       {{-kInf, kInf, 0, true}, {1, 2, 0, false}, {-1, 1, 0, false}}, {10},
       {{-kInf, kInf}, {1, 2}, {-1, 1}}, true},
      {"exponential x2 alone in a row: row at its lower bound", AFCOCO_TYPE_PEXP,
       {{0, 5, 0, true}, {1, 2, 0, false}, {-kInf, kInf, 0, true}}, {9},
       {{0, 5}, {1, 2}, {-kInf, kInf}}, true},
      {"dual exponential s2 alone in a row fixes none", AFCOCO_TYPE_DEXP,
       {{0, 5, 0, true}, {1, 2, 0, false}, {-kInf, kInf, 0, true}}, {},
       {{0, 5}, {1, 2}, {-kInf, kInf}}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    const int n = int(c.members.size());
    prtest::Lp lp(1, n);
    lp.row(0, -100, 100);
    for (int j = 0; j < n; ++j) {
      lp.col(j, c.members[j].lo, c.members[j].up);
      lp.cx[j] = c.members[j].cost;
      if (c.members[j].inrow) lp.at(0, j) = 1;
    }
    AccWorking a(env, lp);
    std::vector<int64_t> idx(n);
    for (int j = 0; j < n; ++j) idx[j] = j;
    a.add(c.type, idx, c.alpha);
    a.keep();
    ASSERT_EQ(a.check(), 0);
    EXPECT_EQ(a.w.stats.prosta, 0);
    EXPECT_EQ(a.kinds(), c.kinds);
    for (int j = 0; j < n; ++j) {
      const int32_t bk = a.w.lp.bkx[j];
      EXPECT_NEAR(prtest::haslo(bk) ? a.w.lp.blx[j] : -kInf, c.bounds[j].first, 1e-12) << j;
      EXPECT_NEAR(prtest::hasup(bk) ? a.w.lp.bux[j] : kInf, c.bounds[j].second, 1e-12) << j;
    }
    EXPECT_EQ(afcoco_isactive(a.acc, 0) != 0, c.active);
    EXPECT_EQ(prtest::joined(a.w.faults()), "");
  }
}

// Fixing a member that still has rows takes it out of them: the row bounds
// take a x, and the activity bounds stay those of the other members.
TEST(PrlogChgVarBounds, FixingAMemberWithRowsMovesItsValueIntoTheRows) {
  prtest::Env env;
  prtest::Lp lp(1, 2);
  lp.row(0, 1, 10);
  lp.at(0, 0) = 2, lp.at(0, 1) = 1;
  lp.col(0, 0, 5), lp.col(1, 0, kInf);
  lp.cc[0] = 1;
  AccWorking a(env, lp);
  prlog_chgvarbounds(&a.w.param, a.w.ctx, &a.w.stats, &a.w.work, 0, 0.0, 3, 3, KVR_BK_FX);
  EXPECT_EQ(a.w.lp.blc[0], -5);
  EXPECT_EQ(a.w.lp.buc[0], 4);
  EXPECT_EQ(a.w.ctx->cfix, 6);
  EXPECT_EQ(a.w.varnz[0], 0);
  EXPECT_EQ(prtest::joined(a.w.faults()), "");
}

// ---------------------------------------------------------------- undo

// (5, 3, x2) reduced to |x2| <= 4, solved at x2 = -4 with slx = 2: the ACC
// dual (2.5, -1.5, 2) on the dual cone's boundary, complementary to x, and
// the fixed members charged so that every reduced cost stays.
// (5, 3, x2) with x2 in a row, so that it is no free-standing member.
prtest::Lp tailsingleton() {
  prtest::Lp lp(1, 3);
  lp.row(0, -10, 10);
  lp.at(0, 2) = 1;
  lp.col(0, 5, 5), lp.col(1, 3, 3);
  return lp;
}

TEST(PostsolvAccSingleton, QuadraticTailAtItsLowerBound) {
  prtest::Env env;
  AccWorking a(env, tailsingleton());
  a.add(AFCOCO_TYPE_QUAD, {0, 1, 2});
  ASSERT_EQ(a.check(), 0);
  ASSERT_EQ(a.kinds(), std::vector<int32_t>{54});
  AccUndo u(a);
  u.xx = {5, 3, -4};
  u.skx[2] = KVR_SK_LOW;
  u.slx[2] = 2;
  ASSERT_EQ(u.run(), 0);
  EXPECT_NEAR(u.doty[0], 2.5, 1e-12);
  EXPECT_NEAR(u.doty[1], -1.5, 1e-12);
  EXPECT_NEAR(u.doty[2], 2, 1e-12);
  EXPECT_NEAR(u.sux[0], 2.5, 1e-12);
  EXPECT_NEAR(u.slx[1], 1.5, 1e-12);
  EXPECT_EQ(u.slx[2], 0);
  EXPECT_EQ(u.skx[2], KVR_SK_SUPBAS);
  EXPECT_EQ(u.status[0], 8);  // x2 on the bound the cone gave: the cone is tight
  EXPECT_NEAR(prtest::complementarity(u.xx, u.doty), 0, 1e-12);
  // Reduced costs: slx - sux + doty is what the reduced problem gave (0, 0, 2).
  for (int j = 0; j < 3; ++j)
    EXPECT_NEAR(u.slx[j] - u.sux[j] + u.doty[j], j == 2 ? 2 : 0, 1e-12) << j;
}

// A free head at its derived bound 5 = |(3, 4)| with slx = 1: (1, -0.6, -0.8).
TEST(PostsolvAccSingleton, QuadraticHeadAtItsDerivedBound) {
  prtest::Env env;
  prtest::Lp lp(0, 3);
  lp.col(1, 3, 3), lp.col(2, 4, 4);
  AccWorking a(env, lp);
  a.add(AFCOCO_TYPE_QUAD, {0, 1, 2});
  ASSERT_EQ(a.check(), 0);
  AccUndo u(a);
  u.xx = {5, 3, 4};
  u.skx[0] = KVR_SK_LOW;
  u.slx[0] = 1;
  ASSERT_EQ(u.run(), 0);
  EXPECT_NEAR(u.doty[0], 1, 1e-12);
  EXPECT_NEAR(u.doty[1], -0.6, 1e-12);
  EXPECT_NEAR(u.doty[2], -0.8, 1e-12);
  EXPECT_EQ(u.skx[0], KVR_SK_SUPBAS);
  EXPECT_EQ(u.status[0], 8);
}

// The same tail strictly inside |x2| <= 4: the cone is slack, no dual.
TEST(PostsolvAccSingleton, QuadraticTailInside) {
  prtest::Env env;
  AccWorking a(env, tailsingleton());
  a.add(AFCOCO_TYPE_QUAD, {0, 1, 2});
  ASSERT_EQ(a.check(), 0);
  AccUndo u(a);
  u.xx = {5, 3, 1};
  u.skx[2] = KVR_SK_SUPBAS;
  ASSERT_EQ(u.run(), 0);
  EXPECT_EQ(u.status[0], 7);
  EXPECT_EQ(u.skx[2], KVR_SK_SUPBAS);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(u.doty[j], 0) << j;
}

// A rotated cone with a zero tail: its heads' lower-bound duals become the
// ACC dual; a compressed cone's duals go back by variable, 0 for the
// dropped member.
TEST(PostsolvAcc, NormZeroAndCompress) {
  {
    prtest::Env env;
    prtest::Lp lp(0, 3);
    lp.col(2, 0, 0);
    AccWorking a(env, lp);
    a.add(AFCOCO_TYPE_RQUAD, {0, 1, 2});
    ASSERT_EQ(a.check(), 0);
    ASSERT_EQ(a.kinds(), std::vector<int32_t>{56});
    AccUndo u(a);
    u.skx[0] = u.skx[1] = KVR_SK_LOW;
    u.slx[0] = 2, u.slx[1] = 3;
    ASSERT_EQ(u.run(), 0);
    EXPECT_EQ(u.doty, (std::vector<double>{2, 3, 0}));
    EXPECT_EQ(u.slx[0], 0);
    EXPECT_EQ(u.skx[0], KVR_SK_SUPBAS);
  }
  {
    prtest::Env env;
    prtest::Lp lp(1, 4);
    lp.row(0, 1, 1);
    for (int j : {0, 1, 3}) lp.at(0, j) = 1;
    lp.col(2, 1e-7, 1e-7);
    AccWorking a(env, lp);
    a.add(AFCOCO_TYPE_QUAD, {0, 1, 2, 3});
    ASSERT_EQ(a.check(), 0);
    ASSERT_EQ(a.kinds(), std::vector<int32_t>{55});
    ASSERT_EQ(a.acc->num, 2);
    AccUndo u(a);
    u.doty[4] = 7, u.doty[5] = 8, u.doty[6] = 9;  // the copy (t, x1, x3)
    ASSERT_EQ(u.run(), 0);
    EXPECT_EQ(std::vector<double>(u.doty.begin(), u.doty.begin() + 4),
              (std::vector<double>{7, 8, 0, 9}));
  }
}

// Kind 63: the head moves up along (1, 0, ...) by the smallest doubling step
// that reaches the cone; without any step the solution becomes a dual
// ill-posedness certificate instead of ending the process.
TEST(PostsolvAcc, RedundantStepOrCertificate) {
  for (bool reachable : {true, false}) {
    SCOPED_TRACE(reachable);
    prtest::Env env;
    prtest::Lp lp(0, 2);
    AccWorking a(env, lp);
    a.add(AFCOCO_TYPE_QUAD, {0, 1});
    const double d[] = {1, 0};
    ASSERT_EQ(prlog_accredundant(&a.w.param, a.w.ctx, nullptr, &a.w.stats, &a.w.work, 0, d), 0);
    EXPECT_FALSE(afcoco_isactive(a.acc, 0));
    AccUndo u(a);
    u.xx = {-1, reachable ? 2.5 : 1e300};
    int32_t prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS, solsta = KVR_SOL_STA_OPTIMAL;
    ASSERT_EQ(postsolv_solution(&a.w.param, a.w.ctx, &a.w.stats, &prosta, &solsta, u.skc.data(),
                                u.skx.data(), u.status.data(), u.sp.data(), u.xc.data(),
                                u.xx.data(), u.y.data(), u.doty.data(), u.dp.data(), u.slc.data(),
                                u.suc.data(), u.slx.data(), u.sux.data()),
              0);
    if (reachable) {
      EXPECT_EQ(u.xx[0], 3);  // -1 + 4
      EXPECT_EQ(solsta, KVR_SOL_STA_OPTIMAL);
      EXPECT_EQ(u.status[0], 7);
    } else {
      EXPECT_EQ(solsta, KVR_SOL_STA_DUAL_ILLPOSED_CER);
      EXPECT_EQ(u.xx[0], 1);
    }
  }
}

// A head bounded above by zero forces the quadratic cone to zero; its undo
// steps from the reduced costs w = (2, 3, 4) along (5, 0, 0) to (7, 3, 4),
// or keeps w = (6, 3, 4), which lies in the cone already.
TEST(PostsolvAcc, ZeroHeadQuadratic) {
  for (double w0 : {2.0, 6.0}) {
    SCOPED_TRACE(w0);
    prtest::Env env;
    prtest::Lp lp(0, 3);
    lp.col(0, -5, 0);
    lp.cx = {w0, 3, 4};
    AccWorking a(env, lp);
    a.add(AFCOCO_TYPE_QUAD, {0, 1, 2});
    ASSERT_EQ(a.check(), 0);
    EXPECT_EQ(a.kinds(), (std::vector<int32_t>{13, 46}));
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(a.w.lp.bkx[j], KVR_BK_FX);
      EXPECT_EQ(a.w.lp.blx[j], 0);
    }
    EXPECT_FALSE(afcoco_isactive(a.acc, 0));
    AccUndo u(a);
    ASSERT_EQ(u.run(), 0);
    EXPECT_EQ(u.doty, (std::vector<double>{w0 == 2 ? 7.0 : 6.0, 3, 4}));
    EXPECT_EQ(u.sux[0], w0 == 2 ? 5 : 0);
    EXPECT_EQ(u.status[0], 8);
  }
}

// A power cone whose second head is bounded above by zero: that head and
// the tail are fixed at zero, and the first head keeps the lower bound 0
// the cone gave it.
TEST(CheckAccIdx, ZeroHeadPowerKeepsTheOtherHeadNonnegative) {
  prtest::Env env;
  prtest::Lp lp(1, 3);
  lp.row(0, -10, 10);
  lp.at(0, 0) = 1, lp.at(0, 2) = 1;
  lp.col(0, -1, 3), lp.col(1, -2, 0);
  AccWorking a(env, lp);
  a.add(AFCOCO_TYPE_PPOW, {0, 1, 2}, {0.5, 0.5});
  ASSERT_EQ(a.check(), 0);
  const std::vector<int32_t> k = a.kinds();
  EXPECT_EQ(k.back(), 47);
  EXPECT_FALSE(afcoco_isactive(a.acc, 0));
  EXPECT_EQ(a.w.lp.bkx[0], KVR_BK_RA);
  EXPECT_EQ(a.w.lp.blx[0], 0);
  EXPECT_EQ(a.w.lp.bux[0], 3);
  EXPECT_EQ(a.w.lp.bkx[1], KVR_BK_FX);
  EXPECT_EQ(a.w.lp.bkx[2], KVR_BK_FX);
  EXPECT_EQ(prtest::joined(a.w.faults()), "");
}

// Free-standing (t, u, v) with costs (1, 0.5, 0): the cost lies in the dual
// cone, so 0 is optimal; the undo gives the cost as the ACC dual, and 0 for
// a certificate.
TEST(PostsolvAcc, ZeroAccTakesTheCostAsDual) {
  prtest::Env env;
  prtest::Lp lp(0, 3);
  lp.cx = {1, 0.5, 0};
  AccWorking a(env, lp);
  a.add(AFCOCO_TYPE_QUAD, {0, 1, 2});
  ASSERT_EQ(a.check(), 0);
  EXPECT_EQ(a.kinds().back(), 53);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(a.w.lp.bkx[j], KVR_BK_FX);
  AccUndo u(a);
  ASSERT_EQ(u.run(), 0);
  EXPECT_EQ(u.doty, (std::vector<double>{1, 0.5, 0}));
  EXPECT_EQ(u.status[0], 8);
}

// (x0, x1) with x0 <= 2 and x1 >= 2 is forced to (2, 2); with costs (1, 1)
// the undo gives both bound duals one step along the normal (2, -2): the
// ACC dual lies on the dual cone, complementary to (2, 2), and every
// reduced cost is kept.
TEST(PostsolvAcc, PrimalForcing) {
  prtest::Env env;
  prtest::Lp lp(1, 2);
  lp.row(0, -10, 10);
  lp.at(0, 0) = 1, lp.at(0, 1) = 1;
  lp.col(0, -kInf, 2), lp.col(1, 2, kInf);
  lp.cx = {1, 1};
  AccWorking a(env, lp);
  a.add(AFCOCO_TYPE_QUAD, {0, 1});
  ASSERT_EQ(a.check(), 0);
  ASSERT_EQ(a.kinds(), std::vector<int32_t>{43});
  // Fixed at 2 each, the members left the row: its bounds took 4.
  EXPECT_EQ(a.w.lp.blc[0], -14);
  EXPECT_EQ(a.w.lp.buc[0], 6);
  EXPECT_EQ(prtest::joined(a.w.faults()), "");
  AccUndo u(a);
  u.xx = {2, 2};
  ASSERT_EQ(u.run(), 0);
  EXPECT_TRUE(prtest::in_dualcone(AFCOCO_TYPE_QUAD, u.doty, {}, 1e-12));
  EXPECT_NEAR(prtest::complementarity(u.xx, u.doty), 0, 1e-12);
  EXPECT_GE(u.sux[0], 0);
  EXPECT_GE(u.slx[1], 0);
  for (int j = 0; j < 2; ++j) EXPECT_NEAR(1 - u.slx[j] + u.sux[j] - u.doty[j], 0, 1e-12) << j;
  EXPECT_EQ(u.xc[0], 4);
}

// Undo of the exponential reductions. The reduced solution given, each
// ends with its ACC's dual in the dual cone, the members in the cone, the
// reduced costs c - doty = slx - sux kept, or, where no step exists, in a
// certificate.
TEST(PostsolvAcc, ExponentialReductions) {
  using Fn = int32_t (*)(const prslv_param *, prslv_ctx *, prslv_sol *, prslv_stats *,
                         prslv_work *, int64_t);
  struct Case {
    const char *name;
    uint32_t type;
    Fn reduce;
    std::vector<std::pair<double, double>> bounds;
    std::vector<double> cost, xx, slx, sux;  // the reduced solution
    int32_t solsta;
    std::vector<double> xafter;  // empty: not checked
  } cases[] = {
      {"x0 in [-1, 0]: duals (0.5, 0, -1) stay", AFCOCO_TYPE_PEXP, prlog_accpexpzerox0,
       {{-1, 0}, {-kInf, kInf}, {-kInf, kInf}}, {0.5, 0, -1}, {0, 0, 0}, {0.5, 0, 0}, {0, 0, 1},
       KVR_SOL_STA_OPTIMAL, {0, 0, 0}},
      {"lone s0 at 0 moves to 1", AFCOCO_TYPE_DEXP, prlog_accdexpfrees0,
       {{-kInf, kInf}, {-kInf, kInf}, {-kInf, kInf}}, {0, 0, 0}, {0, 2, -1}, {0, 0, 0}, {0, 0, 0},
       KVR_SOL_STA_OPTIMAL, {1, 2, -1}},
      {"lone s0 inside the cone stays", AFCOCO_TYPE_DEXP, prlog_accdexpfrees0,
       {{-kInf, kInf}, {-kInf, kInf}, {-kInf, kInf}}, {0, 0, 0}, {1, 0, -1}, {0, 0, 0}, {0, 0, 0},
       KVR_SOL_STA_OPTIMAL, {1, 0, -1}},
      {"lone x2 falls into the cone", AFCOCO_TYPE_PEXP, prlog_accpexpfreex2,
       {{-kInf, kInf}, {-kInf, kInf}, {-kInf, kInf}}, {0, 0, 0}, {1, 1, 5}, {0, 0, 0}, {0, 0, 0},
       KVR_SOL_STA_OPTIMAL, {}},
      {"lone x2 without a step: certificate", AFCOCO_TYPE_PEXP, prlog_accpexpfreex2,
       {{-kInf, kInf}, {-kInf, kInf}, {-kInf, kInf}}, {0, 0, 0}, {-1, 1, 5}, {0, 0, 0}, {0, 0, 0},
       KVR_SOL_STA_DUAL_ILLPOSED_CER, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    prtest::Lp lp(0, 3);
    for (int j = 0; j < 3; ++j) lp.col(j, c.bounds[j].first, c.bounds[j].second);
    lp.cx = c.cost;
    AccWorking a(env, lp);
    a.add(c.type, {0, 1, 2});
    ASSERT_EQ(c.reduce(&a.w.param, a.w.ctx, &a.sol, &a.w.stats, &a.w.work, 0), 0);
    ASSERT_EQ(a.w.stats.prosta, 0);
    EXPECT_FALSE(afcoco_isactive(a.acc, 0));
    EXPECT_EQ(prtest::joined(a.w.faults()), "");
    AccUndo u(a);
    u.xx = c.xx, u.slx = c.slx, u.sux = c.sux;
    for (int j = 0; j < 3; ++j) u.skx[j] = c.sux[j] > 0 ? KVR_SK_UPR : KVR_SK_SUPBAS;
    int32_t prosta = KVR_PRO_STA_PRIM_AND_DUAL_FEAS, solsta = KVR_SOL_STA_OPTIMAL;
    ASSERT_EQ(postsolv_solution(&a.w.param, a.w.ctx, &a.w.stats, &prosta, &solsta, u.skc.data(),
                                u.skx.data(), u.status.data(), u.sp.data(), u.xc.data(),
                                u.xx.data(), u.y.data(), u.doty.data(), u.dp.data(), u.slc.data(),
                                u.suc.data(), u.slx.data(), u.sux.data()),
              0);
    EXPECT_EQ(solsta, c.solsta);
    if (solsta != KVR_SOL_STA_OPTIMAL) continue;
    for (size_t t = 0; t < c.xafter.size(); ++t) EXPECT_NEAR(u.xx[t], c.xafter[t], 1e-12) << t;
    EXPECT_TRUE(prtest::in_cone(c.type, u.xx, {}, 1e-9));
    EXPECT_TRUE(prtest::in_dualcone(c.type, u.doty, {}, 1e-9));
    EXPECT_NEAR(prtest::complementarity(u.xx, u.doty), 0, 1e-9);
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(c.cost[j] - u.doty[j], u.slx[j] - u.sux[j], 1e-12) << j;
  }
}

// The lone root rises in postsolve: (1, 2, 2, 2) moves along d = 4 (half
// the squared norm) by t = 1 to (5, 2, 2, 2).
TEST(PostsolvAcc, RotatedLoneRootRises) {
  prtest::Env env;
  prtest::Lp lp(1, 4);
  lp.row(0, -100, 100);
  for (int j = 1; j < 4; ++j) lp.at(0, j) = 1;
  lp.col(0, 1, kInf);
  AccWorking a(env, lp);
  a.add(AFCOCO_TYPE_RQUAD, {0, 1, 2, 3});
  ASSERT_EQ(a.check(), 0);
  ASSERT_EQ(a.kinds(), (std::vector<int32_t>{10, 60}));
  AccUndo u(a);
  u.xx = {1, 2, 2, 2};
  for (int j = 0; j < 4; ++j) u.skx[j] = KVR_SK_SUPBAS;
  ASSERT_EQ(u.run(), 0);
  EXPECT_EQ(u.xx[0], 5);
  EXPECT_EQ(u.status[0], 7);
  EXPECT_TRUE(prtest::in_cone(AFCOCO_TYPE_RQUAD, u.xx, {}, 1e-12));
}

// Folded heads: the new ACC's dual maps back onto the old heads so that the
// old dual lies in the old dual cone and every reduced cost stays.
TEST(PostsolvAcc, PrimalFixings) {
  struct Case {
    const char *name;
    uint32_t type;
    std::vector<double> fixed;  // head values (NAN: free head)
    std::vector<double> alpha;
  } cases[] = {
      {"power (0.3, 0.7) at 2 and 8", AFCOCO_TYPE_PPOW, {2, 8}, {0.3, 0.7}},
      {"power (3, 7) at 2 and 8", AFCOCO_TYPE_PPOW, {2, 8}, {3, 7}},
      {"geometric mean at 4, free, 1", AFCOCO_TYPE_PGM, {4, NAN, 1}, {}},
      {"dual power (0.5, 0.5) at 1 and 4", AFCOCO_TYPE_DPOW, {1, 4}, {0.5, 0.5}},
      {"rotated at 2 and 4", AFCOCO_TYPE_RQUAD, {2, 4}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    const int h = int(c.fixed.size()), n = h + 1;
    prtest::Lp lp(1, n);
    lp.row(0, -100, 100);
    lp.at(0, n - 1) = 1;
    for (int t = 0; t < h; ++t) {
      if (std::isnan(c.fixed[t])) lp.at(0, t) = 1;
      else lp.col(t, c.fixed[t], c.fixed[t]);
      lp.cx[t] = 0.25 * (t + 1);
    }
    AccWorking a(env, lp);
    std::vector<int64_t> idx(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) idx[size_t(t)] = t;
    a.add(c.type, idx, c.alpha);
    ASSERT_EQ(prlog_accprimalfixings(&a.w.param, a.w.ctx, &a.sol, &a.w.stats, &a.w.work, 0), 0);
    ASSERT_EQ(a.acc->num, 2);
    EXPECT_FALSE(afcoco_isactive(a.acc, 0));
    EXPECT_EQ(prtest::joined(a.w.faults()), "");
    // A dual of the new cone on its boundary, with the tail at -1.
    const int64_t m = a.acc->n[1];
    AccUndo u(a);
    std::vector<double> dn(size_t(m), 0.0);
    dn[size_t(m - 1)] = -1;
    if (a.acc->type[1] == AFCOCO_TYPE_QUAD) {
      dn[0] = 1;
    } else {
      // Dual power cone of (A, a_free) at the free head 1: (s0/A)^A (s1/a1)^a1 = 1.
      const double A = a.acc->par[1]->val[0], a1 = a.acc->par[1]->val[1];
      const bool dualcone = a.acc->type[1] == AFCOCO_TYPE_PPOW;
      ASSERT_TRUE(dualcone);
      dn[0] = A, dn[1] = a1;
    }
    std::copy(dn.begin(), dn.end(), u.doty.begin() + u.dp[1]);
    for (int j = 0; j < n; ++j) u.xx[j] = a.w.lp.bkx[j] == KVR_BK_FX ? a.w.lp.blx[j] : 1.0;
    ASSERT_EQ(u.run(), 0);
    const std::vector<double> d(u.doty.begin(), u.doty.begin() + n);
    std::vector<double> par = c.alpha;
    EXPECT_TRUE(prtest::in_dualcone(c.type, d, par, 1e-9));
    EXPECT_EQ(d[size_t(n - 1)], -1);
    for (int t = 0; t < h; ++t) {
      if (std::isnan(c.fixed[t])) continue;
      EXPECT_EQ(u.xx[t], c.fixed[t]) << t;
      EXPECT_NEAR(0.25 * (t + 1) - d[size_t(t)], u.slx[t] - u.sux[t], 1e-12) << t;
    }
  }
}

// Dual forcing on a lone free root: (0, 2, 2) rises along (1, 0, 0) by
// t = 1 into the cone (2 * 1 * 2 >= 4); r1's lower bound 0, the cone's,
// hands its dual to the ACC.
TEST(PostsolvAcc, DualForcingRaisesTheLoneHead) {
  prtest::Env env;
  prtest::Lp lp(1, 3);
  lp.row(0, -100, 100);
  lp.at(0, 1) = lp.at(0, 2) = 1;
  AccWorking a(env, lp);
  a.add(AFCOCO_TYPE_RQUAD, {0, 1, 2});
  ASSERT_EQ(a.check(), 0);
  ASSERT_EQ(a.kinds(), (std::vector<int32_t>{10, 61}));
  AccUndo u(a);
  u.xx = {0, 2, 2};
  for (int j = 0; j < 3; ++j) u.skx[j] = KVR_SK_SUPBAS;
  u.skx[1] = KVR_SK_LOW, u.slx[1] = 0.5;
  ASSERT_EQ(u.run(), 0);
  EXPECT_EQ(u.xx[0], 1);
  EXPECT_EQ(u.status[0], 7);
  EXPECT_EQ(u.doty[1], 0.5);
  EXPECT_EQ(u.slx[1], 0);
  EXPECT_EQ(u.skx[1], KVR_SK_SUPBAS);
}

}  // namespace checkacc_test
