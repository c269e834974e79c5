#include "prslv/dupvar.h"

#include <gtest/gtest.h>

#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/passes.h"
#include "presolve/run.h"
#include "presolve/working.h"
#include "prslv/postsolv.h"
#include "prslv/prlogdup.h"
#include "prslv/prslvstk.h"
#include "prslv/reduce.h"

namespace dupvar_test {

// Ratios are equal within sqrt(tols) tols max(1, |r1|, |r2|): 1e-9 at the
// default tols for ratios up to 1, relatively beyond.
TEST(DupvarSameRatio, RelativeThreshold) {
  prtest::Env env;
  prtest::Working w(env, prtest::Lp(0, 0));
  struct Case {
    double a, b, c, d;
    int32_t same;
  } cases[] = {
      {1, 1, 1 + 5e-10, 1, 1},   {1, 1, 1 + 1.5e-9, 1, 0}, {2, -1, -4, 2, 1},
      {2, -1, 4, 2, 0},          {1e6, 1, 1e6 + 5e-4, 1, 1}, {1e6, 1, 1e6 + 2e-3, 1, 0},
      {0, -1, 1e-10, 1, 1},      {0, -1, 2e-9, 1, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(dupvar_sameratio(w.ctx, &w.param, c.a, c.b, c.c, c.d), c.same)
        << c.a << "/" << c.b << " " << c.c << "/" << c.d;
}

}  // namespace dupvar_test

namespace dupvar_test {

using prtest::kInf;
using prtest::Lp;

constexpr double kBig = 1e7;

// Three column singletons of one row with ratios 1, 1 + 5e-10 and
// 1 + 1.5e-9: the first two merge; the third is compared with the first and
// starts a run of its own.
TEST(DupvarRowSingletons, RunsAreMeasuredFromTheirFirstMember) {
  Lp lp(2, 4);
  for (int j = 0; j < 3; ++j) lp.at(0, j) = 1, lp.col(j, 0, 1);
  lp.at(0, 3) = lp.at(1, 3) = 1, lp.col(3, 0, 1);
  lp.cx = {1, 1 + 5e-10, 1 + 1.5e-9, 0};
  lp.row(0, 1, kInf), lp.row(1, -kInf, 1);
  prtest::Env env;
  prtest::Passes p(env, lp);
  const int32_t list[3] = {2, 0, 1};
  const double coef[4] = {1, 1, 1, 1};
  int32_t nfixed = -1;
  ASSERT_EQ(dupvar_rowsingletons(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work, 3, list,
                                 coef, &nfixed, p.stk),
            0);
  EXPECT_EQ(p.kinds(), std::vector<int32_t>{16});
  EXPECT_EQ(p.w.lp.bkx[1], KVR_BK_FX);
  EXPECT_EQ(p.w.lp.bkx[0], KVR_BK_RA);
  EXPECT_EQ(p.w.lp.bux[0], 2);
  EXPECT_EQ(p.w.lp.bkx[2], KVR_BK_RA);
  EXPECT_EQ(nfixed, 0);
  EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9, nullptr, kBig), "");
}

// Columns (1, 2) and (-2, -4) with costs 3 and -6 form one class with
// scales 1 and -2 and equal ratios: merged with multiplier -2. A problem
// without parallel columns hands back no class.
TEST(DupvarCheck, MergesColumnsOfEqualRatio) {
  Lp lp(2, 3);
  lp.at(0, 0) = 1, lp.at(1, 0) = 2, lp.at(0, 1) = -2, lp.at(1, 1) = -4;
  lp.at(0, 2) = 1, lp.at(1, 2) = 3;
  lp.cx = {3, -6, 1};
  lp.col(0, 0, 4), lp.col(1, 1, 3), lp.col(2, 0, 2);
  lp.row(0, -kInf, 5), lp.row(1, -6, kInf);
  prtest::Env env;
  prtest::Passes p(env, lp);
  int32_t ncls = -1, head[3], next[3];
  ASSERT_EQ(p.dupvars(&ncls, head, next), 0);
  ASSERT_EQ(p.kinds(), std::vector<int32_t>{16});
  {
    int32_t rtype, *ints;
    double *dbls;
    prslv_startpop(p.w.ctx);
    ASSERT_EQ(prslv_pop(p.w.ctx, &rtype, &ints, &dbls), 1);
    EXPECT_EQ(ints[0], 0);
    EXPECT_EQ(ints[2], 1);
    EXPECT_EQ(dbls[0], -2);
  }
  EXPECT_EQ(p.w.lp.bkx[1], KVR_BK_FX);
  // z = x0 - 2 x1 in [0 - 6, 4 - 2].
  EXPECT_EQ(p.w.lp.bkx[0], KVR_BK_RA);
  EXPECT_EQ(p.w.lp.blx[0], -6);
  EXPECT_EQ(p.w.lp.bux[0], 2);
  EXPECT_EQ(ncls, 0);  // the merged column is fixed: no class of two is left
  EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9, nullptr, kBig), "");

  // Ratios 3 and 2.5 on bounded columns: nothing to merge or fix, and the
  // class comes back.
  lp.cx[1] = -5;
  {
    prtest::Env env2;
    prtest::Passes q(env2, lp);
    ASSERT_EQ(q.dupvars(&ncls, head, next), 0);
    EXPECT_EQ(q.kinds(), std::vector<int32_t>{});
    ASSERT_EQ(ncls, 1);
    EXPECT_EQ(next[head[0]], head[0] == 0 ? 1 : 0);
    EXPECT_EQ(next[next[head[0]]], 3);
  }
  lp.at(1, 1) = -5;  // no longer parallel
  prtest::Env env3;
  prtest::Passes q(env3, lp);
  ASSERT_EQ(q.dupvars(&ncls, head, next), 0);
  EXPECT_EQ(ncls, 0);
}

// An entry in a free row does not count: columns parallel on the other rows
// still merge, whether the free row holds an entry of one column or of both
// (the driver removes free rows first, so no round trip through them here).
TEST(DupvarCheck, FreeRowEntriesAreLeftOut) {
  for (double other : {0.0, 7.0}) {
    SCOPED_TRACE(other);
    Lp lp(3, 2);
    lp.at(0, 0) = 1, lp.at(1, 0) = 2, lp.at(0, 1) = -2, lp.at(1, 1) = -4;
    lp.at(2, 0) = 5, lp.at(2, 1) = other;
    lp.cx = {3, -6};
    lp.col(0, 0, 4), lp.col(1, 1, 3);
    lp.row(0, -kInf, 5), lp.row(1, -6, kInf), lp.row(2, -kInf, kInf);
    prtest::Env env;
    prtest::Passes p(env, lp);
    int32_t ncls = -1, head[2], next[2];
    ASSERT_EQ(p.dupvars(&ncls, head, next), 0);
    EXPECT_EQ(p.kinds(), std::vector<int32_t>{16});
    EXPECT_EQ(p.w.lp.bkx[1], KVR_BK_FX);
    EXPECT_EQ(p.w.lp.blx[0], -6);
    EXPECT_EQ(p.w.lp.bux[0], 2);
  }
}

}  // namespace dupvar_test

namespace dupvar_test {

// One row x_j + mult x_k <= 100 (so column k is mult times column j).
Lp pair_lp(double mult, double jl, double ju, double kl, double ku) {
  Lp lp(1, 2);
  lp.at(0, 0) = 1, lp.at(0, 1) = mult;
  lp.row(0, -kInf, 100);
  lp.col(0, jl, ju), lp.col(1, kl, ku);
  return lp;
}

// The merged variable's key and bounds, and the split of z back into x_j
// and x_k by the postsolve.
TEST(PrlogDupVars, MergeAndSplit) {
  struct Case {
    const char *name;
    double mult, jl, ju, kl, ku;
    int32_t key;
    double zl, zu, z, xj, xk;
  } cases[] = {
      {"ranged", 2, 0, 10, 0, 5, KVR_BK_RA, 0, 20, 14, 10, 2},
      {"negative multiplier", -1, 0, 10, 0, 5, KVR_BK_RA, -5, 10, 7, 7, 0},
      {"x_k at its bound", 2, 0, 10, 0, 5, KVR_BK_RA, 0, 20, 20, 10, 5},
      {"one side", 1, 1, kInf, 0, kInf, KVR_BK_LO, 1, kInf, 3, 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    prtest::Working w(env, pair_lp(c.mult, c.jl, c.ju, c.kl, c.ku));
    prtest::KeptSol ks(1, 2);
    int32_t declined = -1;
    ASSERT_EQ(prlog_dupvars(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, 0, c.mult, 1, &declined),
              0);
    EXPECT_EQ(declined, 0);
    EXPECT_EQ(w.lp.bkx[0], c.key);
    EXPECT_EQ(w.lp.blx[0], c.zl);
    EXPECT_EQ(w.lp.bux[0], c.zu);
    EXPECT_EQ(w.lp.bkx[1], KVR_BK_FX);
    EXPECT_EQ(w.stats.numdupvar, 1);
    const double u = w.lp.blx[1];
    prtest::LpSol s(1, 2);
    s.xx = {c.z - c.mult * u, u};
    s.xc = {s.xx[0]};
    s.skx = {KVR_SK_SUPBAS, KVR_SK_FIX};
    s.skc = {KVR_SK_BAS};
    int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = 0;
    ASSERT_EQ(prtest::postsolve(w, s, &solsta, &prosta), 0);
    EXPECT_NEAR(s.xx[0], c.xj, 1e-12);
    EXPECT_NEAR(s.xx[1], c.xk, 1e-12);
    EXPECT_NEAR(s.xc[0], c.z, 1e-12);
  }
}

// A merge whose merged variable would be free is declined and nothing
// changes: with x_j free there is no finite point to fix x_k at, and a
// split pair made one free variable is left to the pair tests.
TEST(PrlogDupVars, FreeMergeIsDeclined) {
  struct Case {
    const char *name;
    double mult, jl, ju, kl, ku;
  } cases[] = {
      {"x_j free", 1, -kInf, kInf, 0, 5},
      {"lower and upper", 1, 1, kInf, -kInf, 3},
      {"split pair", -1, 0, kInf, 0, kInf},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    prtest::Working w(env, pair_lp(c.mult, c.jl, c.ju, c.kl, c.ku));
    prtest::KeptSol ks(1, 2);
    int32_t declined = 0;
    ASSERT_EQ(prlog_dupvars(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, 0, c.mult, 1, &declined),
              0);
    EXPECT_EQ(declined, 1);
    EXPECT_EQ(w.ctx->stknum, 0);
    EXPECT_NE(w.lp.bkx[1], KVR_BK_FX);
  }
}

// The pair test of g (column 0) against the absorbing e (column 1 =
// column 0), by e's key and the cost difference d = c_g - c_e.
TEST(DupvarDominatedPair, FixesOrProvesUnboundedness) {
  struct Case {
    const char *name;
    double gl, gu, el, eu, cg, ce;
    int32_t kind, prosta;
  } cases[] = {
      {"e free, d = 0, g up", -kInf, 3, -kInf, kInf, 1, 1, 12, 0},
      {"e free, d = 0, g lower", 1, kInf, -kInf, kInf, 1, 1, 11, 0},
      {"e free, d = 0, g ranged", 1, 3, -kInf, kInf, 1, 1, 11, 0},
      {"e free, d = 0, g free", -kInf, kInf, -kInf, kInf, 1, 1, 17, 0},
      {"e free, d < 0, g ranged", 1, 3, -kInf, kInf, 0, 1, 12, 0},
      {"e lower, d > tols, g up", -kInf, 3, 0, kInf, 2, 1, 0, PRSLV_PRO_DUALINFEAS},
      {"e lower, d > tols, g lower", 1, kInf, 0, kInf, 2, 1, 11, 0},
      {"e lower, d < -tols", -kInf, 3, 0, kInf, 0, 1, 0, 0},
      {"e ranged absorbs nothing", -kInf, 3, 0, 4, 2, 1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Lp lp(2, 2);
    lp.at(0, 0) = lp.at(0, 1) = 1, lp.at(1, 0) = lp.at(1, 1) = 2;
    lp.row(0, -kInf, 4), lp.row(1, -6, kInf);
    lp.col(0, c.gl, c.gu), lp.col(1, c.el, c.eu);
    lp.cx = {c.cg, c.ce};
    prtest::Env env;
    prtest::Passes p(env, lp);
    ASSERT_EQ(dupvar_dominatedpair(c.cg, 1, c.ce, 1, &p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats,
                                   &p.w.work, 0, 1),
              0);
    EXPECT_EQ(p.w.stats.prosta, c.prosta);
    EXPECT_EQ(p.kinds(), c.kind ? std::vector<int32_t>{c.kind} : std::vector<int32_t>{});
    if (c.prosta == PRSLV_PRO_DUALINFEAS) {
      // x_g = -1, x_e = +1 leaves both rows and lowers the objective.
      const prtest::LpSol cert = p.ks.general();
      EXPECT_EQ(cert.xx, (std::vector<double>{-1, 1}));
      EXPECT_EQ(prtest::joined(prtest::ray_faults(lp, cert.xx, 1e-12)), "");
    } else {
      EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9, nullptr, kBig), "");
    }
  }
}

// Of a split pair x0 >= 0, x1 >= 0 with columns (2, 2) and (-1, -1), costs
// in the ratio that makes the pair act as one free variable, and a row that
// bounds the pair's activity from one side: one variable goes, the other
// loses its lower bound.
TEST(DupvarCheckClass, SplitPairOfADoubletonRow) {
  struct Case {
    const char *name;
    double lo, up;  // row 0, on 2 x0 - x1
    int32_t gone, keptkey;
  } cases[] = {
      {"bounded above by zero", -kInf, 0, 0, KVR_BK_FR},
      {"bounded below by one", 1, kInf, 1, KVR_BK_FR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Lp lp(2, 2);
    lp.at(0, 0) = 2, lp.at(0, 1) = -1, lp.at(1, 0) = 2, lp.at(1, 1) = -1;
    lp.row(0, c.lo, c.up), lp.row(1, -4, 8);
    lp.col(0, 0, kInf), lp.col(1, 0, kInf);
    lp.cx = {2, -1};
    prtest::Env env;
    prtest::Passes p(env, lp);
    const int32_t members[2] = {0, 1};
    const double scale[2] = {2, -1};
    ASSERT_EQ(dupvar_checkclass(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work, 2,
                                members, scale, p.stk),
              0);
    EXPECT_EQ(p.kinds(), std::vector<int32_t>{75});
    EXPECT_EQ(p.w.lp.bkx[c.gone], KVR_BK_FX);
    EXPECT_EQ(p.w.lp.bkx[1 - c.gone], c.keptkey);
    EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9, nullptr, kBig), "");
  }
}

}  // namespace dupvar_test

namespace dupvar_test {

// Columns (1, 2, 1) and (2, 4, 5) whose third row is removed: parallel for
// the pass over the whole problem, which leaves removed rows out, and for
// the grouping of the consistency checks; not for the partial check, which
// counts every stored entry.
TEST(DupvarCheckPartial, RemovedRowsCount) {
  Lp lp(3, 2);
  lp.at(0, 0) = 1, lp.at(1, 0) = 2, lp.at(2, 0) = 1;
  lp.at(0, 1) = 2, lp.at(1, 1) = 4, lp.at(2, 1) = 5;
  lp.row(0, -kInf, 4), lp.row(1, -2, kInf);  // row 2 stays free
  lp.col(0, 0, 3), lp.col(1, 0, 3);
  lp.cx = {1, 2};
  {
    prtest::Env env;
    prtest::Passes p(env, lp);
    const int32_t cols[2] = {0, 1};
    ASSERT_EQ(dupvar_checkpartial(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work, 2, cols,
                                  p.stk),
              0);
    EXPECT_EQ(p.kinds(), std::vector<int32_t>{});
  }
  {
    prtest::Env env;
    prtest::Passes p(env, lp);
    int32_t count = 0, list[2], group[2];
    reduce_dupcandidates(&p.w.param, p.w.ctx, &p.w.work, p.arow, 1, 1, &count, list, group,
                         p.stk);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(group[list[0]], 1 - list[0]);
    EXPECT_EQ(group[1 - list[0]], 2);
  }
  prtest::Env env;
  prtest::Passes p(env, lp);
  ASSERT_EQ(p.dupvars(), 0);
  EXPECT_EQ(p.kinds(), std::vector<int32_t>{16});
  EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9, nullptr, kBig), "");
}

}  // namespace dupvar_test
