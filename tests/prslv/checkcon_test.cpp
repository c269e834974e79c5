#include "prslv/checkcon.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <random>
#include <vector>

#include "cpub/spmat.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/passes.h"
#include "presolve/run.h"
#include "presolve/working.h"
#include "prslv/prlog.h"

namespace checkcon_test {

using prtest::kInf;
using prtest::Lp;
using prtest::LpSol;

struct Best {
  std::vector<int32_t> lowsrc, uprsrc;
  std::vector<double> lowbnd, uprbnd;
  int ties = 0;  // candidates equal to the bound already held
};

// From the definition: one row side and the extreme activity of the rest of
// the row bound a variable; candidates in row order, upper side first, a
// later candidate winning ties.
Best bruteforce(const Lp &lp) {
  const int m = lp.m, n = lp.n, none = 2 * (m + n);
  Best b{std::vector<int32_t>(n, none), std::vector<int32_t>(n, none), std::vector<double>(n, 0),
         std::vector<double>(n, 0)};
  auto offer = [&](int j, bool lower, double v, int src) {
    std::vector<int32_t> &s = lower ? b.lowsrc : b.uprsrc;
    std::vector<double> &val = lower ? b.lowbnd : b.uprbnd;
    if (s[j] != none && v == val[j]) b.ties += 1;
    if (s[j] == none || (lower ? v >= val[j] : v <= val[j])) s[j] = src, val[j] = v;
  };
  // The smallest (or largest) contribution of a x_k, or none.
  auto extreme = [&](int k, double a, bool smallest, double *v) {
    const bool usel = (a > 0) == smallest;
    if (usel ? !prtest::haslo(lp.bkx[k]) : !prtest::hasup(lp.bkx[k])) return false;
    *v = a * (usel ? lp.blx[k] : lp.bux[k]);
    return true;
  };
  for (int i = 0; i < m; ++i) {
    if (lp.bkc[i] == KVR_BK_FR) continue;
    for (int side = 0; side < 2; ++side) {  // 0 the upper side, 1 the lower
      if (side == 0 ? !prtest::hasup(lp.bkc[i]) : !prtest::haslo(lp.bkc[i])) continue;
      for (int j = 0; j < n; ++j) {
        const double a = lp.at(i, j);
        if (a == 0 || lp.bkx[j] == KVR_BK_FX) continue;
        double rest = 0, v;
        bool finite = true;
        for (int k = 0; k < n && finite; ++k) {
          if (k == j || lp.at(i, k) == 0 || lp.bkx[k] == KVR_BK_FX) continue;
          finite = extreme(k, lp.at(i, k), side == 0, &v);
          rest += v;
        }
        if (!finite) continue;
        const double bound = ((side == 0 ? lp.buc[i] : lp.blc[i]) - rest) / a;
        // The upper side caps a x_j from above: an upper bound for a > 0.
        offer(j, (a > 0) == (side == 1), bound, side == 0 ? m + i : i);
      }
    }
  }
  return b;
}

TEST(CheckconBestImpliedBounds, EqualsBruteForceTiesIncluded) {
  std::mt19937 rng(3);
  int sourced = 0, ties = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    prtest::Env env;
    Lp lp = prtest::random_lp(rng, 5, 5);
    // Equalities offer both sides.
    if (round % 3 == 0 && prtest::haslo(lp.bkc[0])) lp.row(0, lp.blc[0], lp.blc[0]);
    // A copy of a row ties with it on every bound it implies.
    if (round % 2 == 1 && lp.m > 1) {
      for (int j = 0; j < lp.n; ++j) lp.at(1, j) = lp.at(0, j);
      lp.row(1, lp.blc[0], lp.buc[0]);
    }
    prtest::Working w(env, lp);
    spmat *acolt = nullptr;
    ASSERT_EQ(spmat_transpose(w.acol, nullptr, 0, 0, &acolt), 1);
    const int n = lp.n;
    std::vector<int32_t> lowsrc(n), uprsrc(n);
    std::vector<double> lowbnd(n, 0), uprbnd(n, 0);
    checkcon_bestimpliedbounds(w.ctx, acolt, w.rowlinear.data(), w.ncilax.data(), w.nciuax.data(),
                               w.lax.data(), w.uax.data(), lowsrc.data(), uprsrc.data(),
                               lowbnd.data(), uprbnd.data());
    const Best want = bruteforce(lp);
    ties += want.ties;
    EXPECT_EQ(lowsrc, want.lowsrc);
    EXPECT_EQ(uprsrc, want.uprsrc);
    for (int j = 0; j < n; ++j) {
      if (want.lowsrc[j] < 2 * (lp.m + n)) {
        EXPECT_EQ(lowbnd[j], want.lowbnd[j]) << j;
        ++sourced;
      }
      if (want.uprsrc[j] < 2 * (lp.m + n)) {
        EXPECT_EQ(uprbnd[j], want.uprbnd[j]) << j;
      }
    }
    spmat_free(&acolt);
  }
  EXPECT_GT(sourced, 100);
  EXPECT_GT(ties, 20);
}

// A row with semidefinite terms implies nothing; bounds without a source
// are left as they were.
TEST(CheckconBestImpliedBounds, NonlinearRowsAndUntouchedSlots) {
  Lp lp(2, 2);
  lp.at(0, 0) = 1, lp.at(0, 1) = 1, lp.at(1, 0) = 1;
  lp.row(0, 4, kInf), lp.row(1, -kInf, 5);
  lp.col(0, 0, 1), lp.col(1, 0, 10);
  prtest::Env env;
  prtest::Working w(env, lp);
  spmat *acolt = nullptr;
  ASSERT_EQ(spmat_transpose(w.acol, nullptr, 0, 0, &acolt), 1);
  w.rowlinear[0] = 0;
  std::vector<int32_t> lowsrc(2), uprsrc(2);
  std::vector<double> lowbnd{-7, -7}, uprbnd{-7, -7};
  checkcon_bestimpliedbounds(w.ctx, acolt, w.rowlinear.data(), w.ncilax.data(), w.nciuax.data(),
                             w.lax.data(), w.uax.data(), lowsrc.data(), uprsrc.data(),
                             lowbnd.data(), uprbnd.data());
  EXPECT_EQ(lowsrc, (std::vector<int32_t>{8, 8}));
  EXPECT_EQ(uprsrc, (std::vector<int32_t>{2 + 1, 8}));  // x0 <= 5 from row 1's upper side
  EXPECT_EQ(uprbnd, (std::vector<double>{5, -7}));
  EXPECT_EQ(lowbnd, (std::vector<double>{-7, -7}));

  int32_t j;
  double a;
  checkcon_findsingleton(w.ctx, acolt, 1, &j, &a);
  EXPECT_EQ(j, 0);
  EXPECT_EQ(a, 1);
  w.lp.col(0, 1, 1);
  EXPECT_DEATH(checkcon_findsingleton(w.ctx, acolt, 1, &j, &a), "Constraint singleton not found i=1");
  spmat_free(&acolt);
}

// ---- The constraint check loop ----

// Row 0 of each case under the loop, row 1 a row of the same variables
// that is neither implied nor forcing; what row 0 settles comes first (row
// 1, queued by row 0's reductions, may follow up on it).
struct LoopCase {
  const char *name;
  Lp lp;
  std::vector<int32_t> kinds;
};

// Variables in [1, 5] with cost 1, and row 1: their sum <= 5 n - 1.
Lp looplp(int n) {
  Lp lp(2, n);
  for (int j = 0; j < n; ++j) lp.at(1, j) = 1, lp.col(j, 1, 5), lp.cx[j] = 1;
  lp.row(1, -kInf, 5 * n - 1);
  return lp;
}

TEST(CheckconCheckCons, RowClassification) {
  std::vector<LoopCase> cases;
  {
    // The lower side is implied (least activity 2 >= -10) and goes; the
    // upper side 2 is then forcing.
    Lp lp = looplp(2);
    lp.at(0, 0) = lp.at(0, 1) = 1;
    lp.row(0, -10, 2), lp.bkc[0] = KVR_BK_RA;
    cases.push_back({"ranged row: one side redundant, the other forcing", lp, {2, 5}});
  }
  {
    // x0 + x1 + x2 = 3 on [1, 5]^3: an equality is never dropped as
    // redundant; it is forcing.
    Lp lp = looplp(3);
    lp.at(0, 0) = lp.at(0, 1) = lp.at(0, 2) = 1;
    lp.row(0, 3, 3);
    cases.push_back({"equality row: forcing", lp, {5}});
  }
  for (double gap : {0.4e-6, 0.9e-6}) {
    // 0.5 x0 + x1 <= 1.5 + gap: the least activity is within tolx of the
    // bound, and x0 must sit within gap / 0.5 of its own.
    Lp lp = looplp(2);
    lp.at(0, 0) = 0.5, lp.at(0, 1) = 1;
    lp.row(0, -kInf, 1.5 + gap);
    cases.push_back({gap < 0.5e-6 ? "implied bound within tolx: forcing"
                                  : "implied bound beyond tolx: not forcing",
                     lp, gap < 0.5e-6 ? std::vector<int32_t>{5} : std::vector<int32_t>{}});
  }
  for (double big : {1000.0, -1000.0}) {
    // x0 + x1 <= 2 + 5e-7: x0 keeps a width of 5e-7 that its coefficient
    // 1000 in row 1 magnifies beyond tolx; a negative one does not count.
    Lp lp = looplp(2);
    lp.at(0, 0) = lp.at(0, 1) = 1;
    lp.at(1, 0) = big;
    lp.row(0, -kInf, 2 + 5e-7), lp.row(1, -kInf, big > 0 ? 5004 : -996);
    cases.push_back({big > 0 ? "width times the column's largest entry too large"
                             : "width with only a negative entry elsewhere",
                     lp, big > 0 ? std::vector<int32_t>{} : std::vector<int32_t>{5}});
  }
  {
    // A doubleton equation whose only column singleton is free loses it
    // through the elimination; a bounded singleton goes as a doubleton.
    Lp lp = looplp(2);
    lp.at(0, 0) = lp.at(0, 1) = 1, lp.at(1, 0) = 0;
    lp.row(0, 4, 4), lp.row(1, -kInf, 4.5);
    lp.cx[1] = 2;
    lp.col(0, -kInf, kInf);
    cases.push_back({"doubleton equation with a free singleton", lp, {8}});
    lp.col(0, 1, 5);
    cases.push_back({"doubleton equation", lp, {34}});
  }
  {
    Lp lp = looplp(1);
    lp.row(0, -1, 1);
    cases.push_back({"empty row", lp, {1}});
    lp.at(0, 0) = 2;
    lp.row(0, -kInf, 4);
    cases.push_back({"singleton row", lp, {4}});
  }
  for (const LoopCase &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    prtest::Passes p(env, c.lp);
    prslv_queuecon(&p.w.queue, 0);
    ASSERT_EQ(p.checkcons(), 0);
    const std::vector<int32_t> all = p.kinds();
    ASSERT_GE(all.size(), c.kinds.size());
    EXPECT_EQ(std::vector<int32_t>(all.begin(), all.begin() + c.kinds.size()), c.kinds);
    if (c.kinds.empty()) {
      EXPECT_EQ(all, c.kinds);
    }
    EXPECT_EQ(prslv_queueempty(&p.w.queue), 1);
    EXPECT_EQ(prtest::joined(p.w.faults()), "");
    EXPECT_EQ(prtest::roundtrip_faults(p.w, c.lp, 1e-5), "");
  }
}

// A member of an exponential or power cone takes over no bounds: the
// doubleton equation that would bound it stays.
TEST(CheckconCheckCons, DoubletonKeepsConeMembersFree) {
  Lp lp = looplp(2);
  lp.at(0, 0) = lp.at(0, 1) = 1, lp.at(1, 0) = 0;
  lp.row(0, 4, 4), lp.row(1, -kInf, 4.5);
  lp.cx[1] = 2;
  prtest::Env env;
  prtest::Passes p(env, lp);
  std::vector<int32_t> keepfree{0, 1};
  p.w.work.keepfree = keepfree.data();
  prslv_queuecon(&p.w.queue, 0);
  ASSERT_EQ(p.checkcons(), 0);
  for (int32_t k : p.kinds()) EXPECT_NE(k, 34);
  EXPECT_EQ(prtest::joined(p.w.faults()), "");
}

// A row queued before an earlier reduction removed it is skipped; a column
// singleton in a cone sends nobody, but its row is still a singleton row.
TEST(CheckconCheckCons, RemovedRowsAndConeMembers) {
  Lp lp(2, 2);
  lp.at(0, 0) = 1, lp.at(1, 1) = 1;
  lp.row(0, 0, 4), lp.row(1, -kInf, 3);
  lp.col(0, 0, 10), lp.col(1, 0, 10);
  lp.cx = {1, 1};
  prtest::Env env;
  prtest::Passes p(env, lp);
  p.w.islinear[0] = 0;
  prslv_queuevar(&p.w.queue, 0);
  prslv_queuecon(&p.w.queue, 1);
  int32_t refused = 0;
  const int32_t cols[] = {1};
  const double vals[] = {1};
  ASSERT_EQ(prlog_removecon(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work, 1, 1, cols,
                            vals, 1, 1, &refused),
            0);
  ASSERT_EQ(p.checkcons(), 0);
  EXPECT_EQ(p.kinds(), (std::vector<int32_t>{1}));
  prslv_queuecon(&p.w.queue, 0);
  ASSERT_EQ(p.checkcons(), 0);
  EXPECT_EQ(p.kinds(), (std::vector<int32_t>{1, 4}));
  EXPECT_EQ(prtest::joined(p.w.faults()), "");
}

// ---- Column singletons and the row's dual ----

// A free singleton sets the row's dual: an equality row lets it be
// substituted out, an inequality row is first fixed at the side the dual
// points to; a dual beyond the row's own sign proves unboundedness.
TEST(CheckconColSingletons, FreeSingletons) {
  struct Case {
    const char *name;
    double lo, up, cost;
    std::vector<int32_t> kinds;
    int32_t prosta;
  } cases[] = {
      {"equality row", 2, 2, 1, {8}, 0},
      {"lower bound, dual 2 >= 0: fixed there, then substituted", 2, kInf, 2, {9, 8}, 0},
      {"lower bound, dual -2 < 0", 2, kInf, -2, {}, PRSLV_PRO_DUALINFEAS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // x0 free in row 0 only (x0 + x1 in the row's bounds); x1 in [0, 3]
    // also in row 1.
    Lp lp(2, 2);
    lp.at(0, 0) = lp.at(0, 1) = 1, lp.at(1, 1) = 1;
    lp.row(0, c.lo, c.up), lp.row(1, -kInf, 3);
    lp.col(0, -kInf, kInf), lp.col(1, 0, 3);
    lp.cx = {c.cost, -1};
    prtest::Env env;
    prtest::Passes p(env, lp);
    ASSERT_EQ(p.colsingletons(0), 0);
    EXPECT_EQ(p.kinds(), c.kinds);
    EXPECT_EQ(p.w.stats.prosta, c.prosta);
    if (c.prosta) {
      LpSol ray = p.ks.general();
      EXPECT_EQ(p.ks.sol.solsta, KVR_SOL_STA_DUAL_INFEAS_CER);
      EXPECT_EQ(prtest::joined(prtest::ray_faults(lp, ray.xx)), "");
      continue;
    }
    EXPECT_EQ(prtest::roundtrip_faults(p.w, lp), "");
  }
}

// A bounded singleton x0 of the equality row x0 + x1 + x2 = 4 (x1, x2 in
// [0, 1], also in x1 + x2 <= 1.5): where the row implies its bounds it is
// taken as free and goes with the row; not with bounds the row does not
// imply, nor while a solution is carried along.
TEST(CheckconColSingletons, ImpliedFreeSingletonOfAnEqualityRow) {
  struct Case {
    const char *name;
    double up;
    int32_t update;
    std::vector<int32_t> kinds;
    int32_t bkc;
  } cases[] = {
      {"implied free", 10, 0, {15, 8}, KVR_BK_FR},
      {"upper bound 3 below the row's 4", 3, 0, {}, KVR_BK_FX},
      {"a solution carried along", 10, 1, {}, KVR_BK_FX},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Lp lp(2, 3);
    lp.at(0, 0) = lp.at(0, 1) = lp.at(0, 2) = 1, lp.at(1, 1) = lp.at(1, 2) = 1;
    lp.row(0, 4, 4), lp.row(1, -kInf, 1.5);
    lp.col(0, 0, c.up), lp.col(1, 0, 1), lp.col(2, 0, 1);
    lp.cx = {1, -1, -2};
    prtest::Env env;
    prtest::Passes p(env, lp);
    p.w.param.updateprimal = c.update;
    ASSERT_EQ(p.colsingletons(0), 0);
    EXPECT_EQ(p.kinds(), c.kinds);
    EXPECT_EQ(p.w.lp.bkc[0], c.bkc);
    if (!c.update) {
      EXPECT_EQ(prtest::roundtrip_faults(p.w, lp), "");
    }
  }
}

// Bounded singletons of the equality row a0 x0 - x1 + a2 x2 + x3 = 0, x0
// in [0, 3] and x1 >= 0 (a free source up to a limit, a dear one beyond;
// neither implied free), x2 and x3 also in x2 + 2 x3 >= 5: the cost-free
// x0 takes the row's equality with it, the row keeps the rest -a0 x0 in
// [0, 3] (a0 < 0) or in [-6, 0] (a0 = 2). Singletons with a cost stay.
TEST(CheckconColSingletons, BoundedSingletonOfAnEqualityRow) {
  struct Case {
    const char *name;
    double a0, a2, c0;
    std::vector<int32_t> kinds;
    int32_t bkc;
    double blc, buc;
  } cases[] = {
      {"negative coefficient", -1, 1, 0, {29}, KVR_BK_RA, 0, 3},
      {"positive coefficient", 2, -1, 0, {29}, KVR_BK_RA, -6, 0},
      {"every singleton with a cost", -1, 1, 2, {}, KVR_BK_FX, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Lp lp(2, 4);
    lp.at(0, 0) = c.a0, lp.at(0, 1) = -1, lp.at(0, 2) = c.a2, lp.at(0, 3) = 1;
    lp.at(1, 2) = 1, lp.at(1, 3) = 2;
    lp.row(0, 0, 0), lp.row(1, 5, kInf);
    lp.col(0, 0, 3), lp.col(1, 0, kInf), lp.col(2, 0, 4), lp.col(3, 0, 4);
    lp.cx = {c.c0, 3, 0.5, 1};
    prtest::Env env;
    prtest::Passes p(env, lp);
    ASSERT_EQ(p.colsingletons(0), 0);
    EXPECT_EQ(p.kinds(), c.kinds);
    EXPECT_EQ(p.w.lp.bkc[0], c.bkc);
    EXPECT_EQ(p.w.lp.blc[0], c.blc);
    EXPECT_EQ(p.w.lp.buc[0], c.buc);
    EXPECT_EQ(p.w.ctx->cc[0], 0);
    EXPECT_EQ(p.w.lp.bkx[0] == KVR_BK_FX, c.bkc != KVR_BK_FX);
    EXPECT_EQ(prtest::roundtrip_faults(p.w, lp), "");
  }
}

// x0 (key LO, a = -1, cost -3) asks y >= 3, x1 (LO, a = 1, cost 1) asks
// y <= 1: unbounded along x0 = x1 while x0 is still a singleton of the row;
// once x0 has a second row its bound proves nothing.
TEST(CheckconColSingletons, ConflictingSingletons) {
  Lp lp(2, 2);
  lp.at(0, 0) = -1, lp.at(0, 1) = 1;
  lp.row(0, 0, 0), lp.row(1, -kInf, kInf);
  lp.col(0, 0, kInf), lp.col(1, 0, kInf);
  lp.cx = {-3, 1};
  for (bool second : {false, true}) {
    SCOPED_TRACE(second ? "the source lost its singleton status" : "the source is a singleton");
    prtest::Env env;
    prtest::Passes p(env, lp);
    checkcon_ybounds yb = checkcon_rowybounds(p.w.ctx, 0);
    int32_t changed = 0;
    ASSERT_EQ(checkcon_dualsingleton(-1, &p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work,
                                     &yb, &changed, 0, 0),
              0);
    // A lower bound on y recorded where none was.
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(yb.losrc, 2 + 0);
    EXPECT_EQ(yb.lo, 3);
    if (second) p.w.varnz[0] = 2;
    ASSERT_EQ(checkcon_dualsingleton(1, &p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work,
                                     &yb, &changed, 0, 1),
              0);
    EXPECT_EQ(p.w.stats.prosta, second ? 0 : PRSLV_PRO_DUALINFEAS);
    if (!second) {
      EXPECT_EQ(p.ks.sol.solsta, KVR_SOL_STA_DUAL_INFEAS_CER);
      EXPECT_EQ(prtest::joined(prtest::ray_faults(lp, p.ks.general().xx)), "");
    }
  }
}

// Two singletons of -x0 - x1 + x2 >= -8 asking y >= 3 (x0) and y >= 5
// (x1): x0's condition is then strict, so x0 sits at its lower bound in
// every optimum; with keepprimal only where the kept value already is.
TEST(CheckconColSingletons, DominatedSingletonAndKeptValues) {
  Lp lp(2, 3);
  lp.at(0, 0) = -1, lp.at(0, 1) = -1, lp.at(0, 2) = 1, lp.at(1, 2) = 1;
  lp.row(0, -8, kInf), lp.row(1, -kInf, 8);
  lp.col(0, 0, kInf), lp.col(1, 0, kInf), lp.col(2, 0, 10);
  lp.cx = {-3, -5, 0};
  struct Case {
    int32_t keepprimal;
    double kept;
    bool fixed;
  } cases[] = {{0, 0, true}, {1, 0, true}, {1, 0.5, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.keepprimal) + " " + std::to_string(c.kept));
    prtest::Env env;
    prtest::Passes p(env, lp);
    p.w.param.keepprimal = c.keepprimal;
    p.ks.xx = {c.kept, 0, 0};
    p.ks.xc = {-c.kept, 0};
    checkcon_ybounds yb = checkcon_rowybounds(p.w.ctx, 0);
    int32_t changed = 0;
    for (int32_t j : {0, 1})
      ASSERT_EQ(checkcon_dualsingleton(-1, &p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work,
                                       &yb, &changed, 0, j),
                0);
    EXPECT_EQ(p.w.lp.bkx[0] == KVR_BK_FX, c.fixed);
    EXPECT_EQ(yb.losrc, 2 + 1);  // x1's bound
    EXPECT_EQ(yb.lo, 5);
    EXPECT_EQ(prtest::joined(p.w.faults()), "");
  }
}

}  // namespace checkcon_test
