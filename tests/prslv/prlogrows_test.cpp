// The reductions that take rows out with the variables they decide: forcing
// rows, a variable eliminated through its row, doubleton chains merged into
// a root row, a column singleton acting as its row's slack, and doubleton
// equalities with a column singleton. Each is checked on the records and
// the working problem it leaves, and by a round trip: the reduced problem
// solved by brute force and postsolved must be optimal for the problem as
// posed, its basis must have m basic keys.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cpub/bitvec.h"
#include "cpub/bsto.h"
#include "cpub/spmat.h"
#include "cpub/stkbuf.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/run.h"
#include "presolve/working.h"
#include "prslv/prlog.h"
#include "prslv/prslvstk.h"

namespace prlogrows_test {

using prtest::kInf;
using prtest::Lp;
using prtest::LpSol;

std::vector<int32_t> reckinds(const prslv_ctx *ctx) {
  std::vector<int32_t> k;
  for (int64_t r = 0; r < ctx->stknum; ++r) k.push_back(std::abs(ctx->stktypes[r]));
  return k;
}

// A working problem with A by rows beside it.
struct Rows {
  Rows(prtest::Env &env, const Lp &lp) : w(env, lp), ks(lp.m, lp.n) {
    EXPECT_EQ(spmat_transpose(w.acol, nullptr, 0, 0, &arow), 1);
  }
  ~Rows() { spmat_free(&arow); }
  void row(int32_t i, int32_t *len, const int32_t **cols, const double **vals) const {
    *len = int32_t(arow->ptre[i] - arow->ptrb[i]);
    *cols = arow->sub + arow->ptrb[i];
    *vals = arow->val + arow->ptrb[i];
  }
  void col(int32_t j, int32_t *len, const int32_t **rows, const double **vals) const {
    *len = int32_t(w.acol->ptre[j] - w.acol->ptrb[j]);
    *rows = w.acol->sub + w.acol->ptrb[j];
    *vals = w.acol->val + w.acol->ptrb[j];
  }
  prtest::Working w;
  prtest::KeptSol ks;
  spmat *arow = nullptr;
};

// Everything a declined or refused reduction must leave as it was.
struct Snapshot {
  explicit Snapshot(const prtest::Working &w)
      : lp(w.lp), cfix(w.ctx->cfix), connz(w.connz), varnz(w.varnz), ncilax(w.ncilax),
        nciuax(w.nciuax), lax(w.lax), uax(w.uax), stknum(w.ctx->stknum),
        stkbytes(bsto_size(w.ctx->stkstore)) {
    std::memcpy(&stats, &w.stats, sizeof stats);
  }
  bool operator==(const Snapshot &o) const {
    return lp.bkc == o.lp.bkc && lp.blc == o.lp.blc && lp.buc == o.lp.buc && lp.cc == o.lp.cc &&
           lp.bkx == o.lp.bkx && lp.blx == o.lp.blx && lp.bux == o.lp.bux && lp.cx == o.lp.cx &&
           cfix == o.cfix && connz == o.connz && varnz == o.varnz && ncilax == o.ncilax &&
           nciuax == o.nciuax && lax == o.lax && uax == o.uax && stknum == o.stknum &&
           stkbytes == o.stkbytes && std::memcmp(&stats, &o.stats, sizeof stats) == 0;
  }
  Lp lp;
  double cfix;
  std::vector<int32_t> connz, varnz, ncilax, nciuax;
  std::vector<double> lax, uax;
  int64_t stknum;
  uint64_t stkbytes;
  prslv_stats stats;
};

// ---- Forcing rows ----

int32_t forcing(Rows &r, int32_t i, int32_t atlower, int32_t *nfixed) {
  return prlog_forcingcon(&r.w.param, r.w.ctx, &r.ks.sol, &r.w.stats, &r.w.work, r.arow, i,
                          atlower, nfixed);
}

// 2 x1 + x2 >= 4 with x1 in [0, 1], x2 in [0, 2] reaches 4 only at (1, 2);
// row 1 (x1 + x3 <= 5) takes x1's value into its bound.
TEST(PrlogForcing, RowAtItsLowerBound) {
  Lp lp(2, 3);
  lp.at(0, 0) = 2, lp.at(0, 1) = 1, lp.at(1, 0) = 1, lp.at(1, 2) = 1;
  lp.row(0, 4, kInf), lp.row(1, -kInf, 5);
  lp.col(0, 0, 1), lp.col(1, 0, 2), lp.col(2, 0, kInf);
  lp.cc = {0.5, 0};
  lp.cx = {1, 2, -1};
  prtest::Env env;
  Rows r(env, lp);
  int32_t nfixed = 0;
  ASSERT_EQ(forcing(r, 0, 1, &nfixed), 0);
  EXPECT_EQ(nfixed, 2);
  EXPECT_EQ(reckinds(r.w.ctx), (std::vector<int32_t>{5}));
  EXPECT_EQ(r.w.ctx->stkints[0], 2);  // the record's count of variables
  EXPECT_EQ(r.w.lp.bkc[0], KVR_BK_FR);
  EXPECT_EQ(r.w.lp.bkx[0], KVR_BK_FX);
  EXPECT_EQ(r.w.lp.blx[0], 1);
  EXPECT_EQ(r.w.lp.blx[1], 2);
  EXPECT_EQ(r.w.lp.buc[1], 4);
  EXPECT_EQ(r.w.ctx->cfix, 4 * 0.5);  // the row's cost, counted once
  EXPECT_EQ(r.w.acol->ptre[0], r.w.acol->ptrb[0]);
  EXPECT_EQ(r.w.acol->ptre[1], r.w.acol->ptrb[1]);
  EXPECT_EQ(r.w.stats.numforcing, 1);
  EXPECT_EQ(r.w.stats.numforcingvar, 2);
  EXPECT_EQ(prtest::joined(r.w.faults()), "");
  EXPECT_EQ(prtest::roundtrip_faults(r.w, lp), "");
}

// The variables sit where the row's activity is extreme: a negative
// coefficient takes the lower bound when the row is forced at its lower
// bound. The row's dual comes from the variable that needs the extreme
// value, or from the row's slack, which is then the basic one.
TEST(PrlogForcing, BoundsAndTheDualOwner) {
  struct Case {
    const char *name;
    double c1, c2;           // costs of x1, x2
    double x1, x2;           // where they are fixed
    int32_t skc, skx1, skx2;  // solution postsolve
  } cases[] = {
      {"x2 decides the dual", 1, 1, 0, 2, KVR_SK_LOW, KVR_SK_LOW, KVR_SK_SUPBAS},
      {"the slack is basic", 1, -1, 0, 2, KVR_SK_SUPBAS, KVR_SK_LOW, KVR_SK_UPR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // -x1 + x2 >= 2 with x1 in [0, 3], x2 in [0, 2]: only (0, 2).
    Lp lp(1, 2);
    lp.at(0, 0) = -1, lp.at(0, 1) = 1;
    lp.row(0, 2, kInf);
    lp.col(0, 0, 3), lp.col(1, 0, 2);
    lp.cx = {c.c1, c.c2};
    prtest::Env env;
    Rows r(env, lp);
    ASSERT_EQ(forcing(r, 0, 1, nullptr), 0);
    EXPECT_EQ(r.w.lp.blx[0], c.x1);
    EXPECT_EQ(r.w.lp.blx[1], c.x2);
    EXPECT_EQ(prtest::roundtrip_faults(r.w, lp), "");
    // The reduced problem: both fixed, the row free; its solution has the
    // costs as bound duals.
    LpSol sol(1, 2), basis;
    sol.xx = {c.x1, c.x2};
    sol.skx = {KVR_SK_FIX, KVR_SK_FIX};
    sol.skc = {KVR_SK_BAS};
    sol.slx = {std::max(c.c1, 0.0), std::max(c.c2, 0.0)};
    sol.sux = {std::max(-c.c1, 0.0), std::max(-c.c2, 0.0)};
    basis = sol;
    int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = 0;
    ASSERT_EQ(prtest::postsolve(r.w, sol, &solsta, &prosta), 0);
    EXPECT_EQ(sol.skc[0], c.skc);
    EXPECT_EQ(sol.skx, (std::vector<int32_t>{c.skx1, c.skx2}));
    EXPECT_EQ(prtest::joined(prtest::kkt_faults(lp, sol, 1e-12)), "");
    // The basis postsolve makes the same owner basic.
    ASSERT_EQ(prtest::postsolvebasis(r.w, basis, KVR_SOL_STA_OPTIMAL), 0);
    auto bas = [](int32_t k) { return k == KVR_SK_SUPBAS ? KVR_SK_BAS : k; };
    EXPECT_EQ(basis.skc[0], bas(c.skc));
    EXPECT_EQ(basis.skx, (std::vector<int32_t>{bas(c.skx1), bas(c.skx2)}));
  }
}

// An equality row's record without variables has no dual to give.
TEST(PrlogForcingDeath, FixedRowWithoutVariables) {
  prtest::Env env;
  Lp lp(1, 1);
  lp.row(0, 1, 1);
  lp.col(0, 0, 1);
  prtest::Working w(env, lp);
  int32_t *ints;
  double *dbls;
  ASSERT_EQ(prslv_push(w.ctx, &w.param, &w.stats, 5, 4, 3, 0, 0, &ints, &dbls), 0);
  ints[0] = 0, ints[1] = 1, ints[2] = 0, ints[3] = KVR_BK_FX;
  dbls[0] = 0, dbls[1] = 1, dbls[2] = 1;
  prslv_commit(w.ctx, &w.param, &w.stats, &ints, &dbls);
  LpSol sol(1, 1);
  int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = 0;
  EXPECT_DEATH(prtest::postsolve(w, sol, &solsta, &prosta), "No y bound");
}

// ---- Elimination of a variable through its row ----

int32_t elim(Rows &r, int32_t i, int32_t j, int32_t *refused) {
  int32_t rl, cl;
  const int32_t *rc, *cr;
  const double *rv, *cv;
  r.row(i, &rl, &rc, &rv);
  r.col(j, &cl, &cr, &cv);
  return prlog_elimvarbyrow(&r.w.param, r.w.ctx, &r.ks.sol, &r.w.stats, &r.w.work, i, j, rl, rc,
                            rv, cl, cr, cv, refused);
}

// Free column singleton x0 in 2 x0 + x1 = 6 with cost 4 (row cost 0.5): the
// row goes, x1's cost falls by 2, the constant grows by 6 (0.5) + 12, and
// postsolve gives x0 = (6 - x1) / 2 and the row's dual 2.
TEST(PrlogElimVarByRow, EqualityRow) {
  Lp lp(2, 2);
  lp.at(0, 0) = 2, lp.at(0, 1) = 1, lp.at(1, 1) = 1;
  lp.row(0, 6, 6), lp.row(1, 1, kInf);
  lp.col(0, -kInf, kInf), lp.col(1, 0, 10);
  lp.cc = {0.5, 0};
  lp.cx = {4, 3};
  prtest::Env env;
  Rows r(env, lp);
  int32_t refused = 1;
  ASSERT_EQ(elim(r, 0, 0, &refused), 0);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(reckinds(r.w.ctx), (std::vector<int32_t>{8}));
  EXPECT_EQ(r.w.lp.cx[1], 1);
  EXPECT_EQ(r.w.ctx->cfix, 6 * 0.5 + 12);
  EXPECT_EQ(r.w.lp.bkc[0], KVR_BK_FR);
  EXPECT_EQ(r.w.lp.bkx[0], KVR_BK_FX);
  r.w.varnz[1] -= 1;  // the caller's share: x1 left row 0
  EXPECT_EQ(prtest::joined(r.w.faults()), "");
  // The reduced optimum has x1 at 1 (its cost is 1 now).
  const prtest::BruteResult red = prtest::brute_solve(prtest::current(r.w.ctx));
  ASSERT_EQ(red.status, prtest::LpStatus::Optimal);
  LpSol sol = red.sol;
  int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = 0;
  ASSERT_EQ(prtest::postsolve(r.w, sol, &solsta, &prosta), 0);
  EXPECT_EQ(sol.xx[0], (6 - sol.xx[1]) / 2);
  EXPECT_EQ(sol.y[0], 2);
  EXPECT_EQ(prtest::joined(prtest::kkt_faults(lp, sol, 1e-12)), "");
}

// Free column singleton x0 with a = -2 in -2 x0 + x1 >= 3: x0 takes the
// row's place as its activity over 2 (key LO, bound 1.5, cost
// (cx / -2 + cc) 2); postsolve puts the activity back as 2 x0 and x0 from it.
TEST(PrlogElimVarByRow, InequalityRow) {
  Lp lp(2, 2);
  lp.at(0, 0) = -2, lp.at(0, 1) = 1, lp.at(1, 1) = 1;
  lp.row(0, 3, kInf), lp.row(1, -kInf, 4);
  lp.col(0, -kInf, kInf), lp.col(1, -kInf, kInf);
  lp.cc = {1, 0};
  lp.cx = {-4, 1};
  prtest::Env env;
  Rows r(env, lp);
  int32_t refused = 1;
  ASSERT_EQ(elim(r, 0, 0, &refused), 0);
  EXPECT_EQ(r.w.lp.bkx[0], KVR_BK_LO);
  EXPECT_EQ(r.w.lp.blx[0], 1.5);
  EXPECT_EQ(r.w.lp.cx[0], (-4 / -2.0 + 1) * 2);
  EXPECT_EQ(r.w.lp.cx[1], 1 - 2 * 1);
  const prtest::BruteResult red = prtest::brute_solve(prtest::current(r.w.ctx));
  ASSERT_EQ(red.status, prtest::LpStatus::Optimal);
  LpSol sol = red.sol;
  const double z = sol.xx[0];
  int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = 0;
  ASSERT_EQ(prtest::postsolve(r.w, sol, &solsta, &prosta), 0);
  EXPECT_EQ(sol.xc[0], 2 * z);
  EXPECT_EQ(sol.xx[0], (sol.xc[0] - sol.xx[1]) / -2);
  EXPECT_EQ(prtest::joined(prtest::kkt_faults(lp, sol, 1e-12)), "");
  EXPECT_EQ(prtest::roundtrip_faults(r.w, lp), "");
}

// With keepdual, an elimination that breaks the kept duals is refused and
// changes nothing.
TEST(PrlogElimVarByRow, RefusedLeavesEverything) {
  Lp lp(1, 2);
  lp.at(0, 0) = 1, lp.at(0, 1) = 1;
  lp.row(0, -kInf, 4);
  lp.col(0, -kInf, kInf), lp.col(1, 0, kInf);
  lp.cx = {1, 0};
  prtest::Env env;
  Rows r(env, lp);
  r.w.param.keepdual = 1;
  // The kept row dual 0 leaves x0 a reduced cost of 1 that the upper-only
  // row cannot absorb.
  const Snapshot before(r.w);
  int32_t refused = 0;
  ASSERT_EQ(elim(r, 0, 0, &refused), 0);
  EXPECT_EQ(refused, 1);
  EXPECT_TRUE(Snapshot(r.w) == before);
}

// ---- Doubleton chains ----

// Root row 0: v1 + v2 + x3 + x4 in [-20, 20]; row 1: v1 + x4 = 1, so that x4
// cancels out of the root; row 2: 2 v2 - x5 >= 2 (v2 stays in the root as
// row 2's activity over 2); v1, v2 only in their row and the root.
Lp chainlp() {
  Lp lp(3, 5);  // v1 = x0, v2 = x1, x3 = x2, x4 = x3, x5 = x4
  lp.at(0, 0) = 1, lp.at(0, 1) = 1, lp.at(0, 2) = 1, lp.at(0, 3) = 1;
  lp.at(1, 0) = 1, lp.at(1, 3) = 1;
  lp.at(2, 1) = 2, lp.at(2, 4) = -1;
  lp.row(0, -20, 20), lp.row(1, 1, 1), lp.row(2, 2, kInf);
  lp.col(0, -5, 5), lp.col(1, -kInf, kInf), lp.col(2, 0, 4), lp.col(3, 0, 3), lp.col(4, 0, 6);
  lp.cc = {0.5, 1, -1};
  lp.cx = {1, -1, 2, 1, 1};
  return lp;
}

TEST(PrlogDoubletonChain, RowsMergeIntoTheRootAndBack) {
  const Lp lp = chainlp();
  prtest::Env env;
  Rows r(env, lp);
  prslv_access acc{r.w.ctx->sys, r.w.connz.data(), r.w.varnz.data(), r.w.lp.bkc.data(),
                   r.w.lp.bkx.data(), r.w.acol, r.arow};
  std::vector<int32_t> idx(lp.n);
  std::vector<double> val(lp.n, 0.0);
  std::vector<uint32_t> mask(lp.n / 32 + 1, 0);
  prlog_pattern pat{0, idx.data(), val.data(), mask.data()};
  stkbuf *stk = stkbuf_create(env.sys, 10, 4096, 8, 10, 0, 0, 0, 0);
  const int32_t rows[] = {1, 2}, vars[] = {0, 1};
  int32_t refused = 1;
  ASSERT_EQ(prlog_elimdoubletonchain(&r.w.param, r.w.ctx, &r.ks.sol, &r.w.stats, &r.w.work, &acc,
                                     0, 2, rows, vars, &refused, &pat, stk),
            0);
  stkbuf_destroy(&stk);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(reckinds(r.w.ctx), (std::vector<int32_t>{33}));
  // The root keeps v2 (now row 2's activity over 2, with v2's coefficient),
  // x3, and x5 with 1/2 through v2; x4 cancelled out.
  std::vector<int32_t> kept(idx.begin(), idx.begin() + pat.patlen);
  EXPECT_EQ(kept, (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(val[1], 1);
  EXPECT_EQ(val[2], 1);
  EXPECT_EQ(val[4], 0.5);
  EXPECT_EQ(r.w.varnz[3], 0);  // x4 lost the root and row 1
  EXPECT_EQ(r.w.connz[0], 3);
  EXPECT_EQ(r.w.lp.bkx[0], KVR_BK_FX);
  EXPECT_EQ(r.w.lp.bkx[1], KVR_BK_LO);
  EXPECT_EQ(r.w.lp.blx[1], 1);
  EXPECT_EQ(r.w.lp.bkc[1], KVR_BK_FR);
  EXPECT_EQ(r.w.lp.bkc[2], KVR_BK_FR);
  EXPECT_EQ(r.w.lp.blc[0], -21);  // v1 = 1 - x4 moved 1 out of the root
  // The reduced problem with the new root; its activity bounds as stored.
  Lp red = prtest::current(r.w.ctx);
  for (int32_t j = 0; j < lp.n; ++j) red.at(0, j) = 0;
  for (int32_t q = 0; q < pat.patlen; ++q) red.at(0, idx[q]) = val[idx[q]];
  double lo = 0, up = 0;
  int32_t nlo = 0, nup = 0;
  for (int32_t q = 0; q < pat.patlen; ++q) {
    const int32_t j = idx[q];
    const double a = val[j];
    (prtest::haslo(red.bkx[j]) ? lo += a * red.blx[j] : nlo += 1);
    (prtest::hasup(red.bkx[j]) ? up += a * red.bux[j] : nup += 1);
  }
  EXPECT_EQ(r.w.ncilax[0], nlo);
  EXPECT_EQ(r.w.nciuax[0], nup);
  EXPECT_NEAR(r.w.lax[0], lo, 1e-12);
  EXPECT_NEAR(r.w.uax[0], up, 1e-12);
  EXPECT_EQ(prtest::roundtrip_faults(r.w, lp, 1e-9, &red), "");
}

// ---- Column singleton as a row slack ----

int32_t slack(Rows &r, int32_t i, int32_t j) {
  int32_t rl, cl;
  const int32_t *rc, *cr;
  const double *rv, *cv;
  r.row(i, &rl, &rc, &rv);
  r.col(j, &cl, &cr, &cv);
  return prlog_conslack(&r.w.param, r.w.ctx, &r.ks.sol, &r.w.stats, cv[0], &r.w.work, i, j, rl,
                        rc, rv, cl, cr, cv);
}

TEST(PrlogConSlack, RowBoundsLoseTheSlacksRange) {
  struct Case {
    const char *name;
    double rowlo, rowup, collo, colup, a;
    int32_t key;
    double lo, up;
  } cases[] = {
      {"[4, 10] less [0, 3]", 4, 10, 0, 3, 1, KVR_BK_RA, 1, 10},
      {"<= 6 less a slack >= 1 (a = 2)", -kInf, 6, 1, kInf, 2, KVR_BK_UP, -kInf, 4},
      {">= 2 less a slack >= 1 (a = -1)", 2, kInf, 1, kInf, -1, KVR_BK_LO, 3, kInf},
      {"= 5 less a free slack", 5, 5, -kInf, kInf, 1, KVR_BK_FR, -kInf, kInf},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // x0 + x1 + a s in the row's bounds, s a singleton whose cost matches
    // the row's (cx[s] / a = -cc[0]); row 1 keeps x0 and x1 busy.
    Lp lp(2, 3);
    lp.at(0, 0) = 1, lp.at(0, 1) = 1, lp.at(0, 2) = c.a;
    lp.at(1, 0) = 1, lp.at(1, 1) = -1;
    lp.row(0, c.rowlo, c.rowup), lp.row(1, -1, 1);
    lp.col(0, 0, 4), lp.col(1, 0, 4), lp.col(2, c.collo, c.colup);
    lp.cc = {2, 0};
    lp.cx = {1, -3, -2 * c.a};
    prtest::Env env;
    Rows r(env, lp);
    ASSERT_EQ(slack(r, 0, 2), 0);
    EXPECT_EQ(r.w.lp.bkc[0], c.key);
    EXPECT_EQ(r.w.lp.blc[0], c.lo);
    EXPECT_EQ(r.w.lp.buc[0], c.up);
    EXPECT_EQ(r.w.lp.bkx[2], KVR_BK_FX);
    EXPECT_EQ(r.w.lp.blx[2], 0);
    if (c.key == KVR_BK_FR) {
      // The freed row's cost went to its other variables.
      EXPECT_EQ(r.w.lp.cx[0], 1 + 2);
      EXPECT_EQ(r.w.lp.cx[1], -3 + 2);
      EXPECT_EQ(r.w.ctx->stknint, 5 + 2);
    }
    EXPECT_EQ(prtest::joined(r.w.faults()), "");
    EXPECT_EQ(prtest::roundtrip_faults(r.w, lp), "");
  }
}

// Postsolve puts the slack at a bound when the rest of the row allows it,
// the earlier candidate on ties: with the rest at 2.5 in [4, 10] the slack
// goes to its upper bound 3 (the row at its lower bound, with the slack at
// 1.5, would do as well but comes later).
TEST(PrlogConSlack, PostsolveChoosesTheSlacksPlace) {
  Lp lp(1, 3);
  lp.at(0, 0) = 1, lp.at(0, 1) = 1, lp.at(0, 2) = 1;
  lp.row(0, 4, 10);
  lp.col(0, 0, 4), lp.col(1, 0, 4), lp.col(2, 0, 3);
  prtest::Env env;
  Rows r(env, lp);
  ASSERT_EQ(slack(r, 0, 2), 0);
  LpSol sol(1, 3);
  sol.xx = {1.5, 1, 0};
  sol.xc = {2.5};
  sol.skc = {KVR_SK_BAS};
  sol.skx = {KVR_SK_SUPBAS, KVR_SK_SUPBAS, KVR_SK_FIX};
  int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = 0;
  ASSERT_EQ(prtest::postsolve(r.w, sol, &solsta, &prosta), 0);
  EXPECT_EQ(sol.xx[2], 3);
  EXPECT_EQ(sol.skx[2], KVR_SK_UPR);
  EXPECT_EQ(sol.xc[0], 5.5);
}

// ---- Doubleton equalities with a column singleton ----

int32_t doubleton(Rows &r, int32_t i, int32_t j, int32_t k, int32_t *declined) {
  int32_t cl;
  const int32_t *cr;
  const double *cv;
  r.col(j, &cl, &cr, &cv);
  return prlog_doubletoneq(&r.w.param, r.w.ctx, &r.ks.sol, &r.w.stats, &r.w.work,
                           r.w.lp.at(i, j), r.w.lp.at(i, k), i, j, k, cl, cr, cv, declined);
}

TEST(PrlogDoubletonEq, BoundsMoveThroughTheRow) {
  struct Case {
    const char *name;
    double a, b, rhs, ylo, yup;  // a x + b y = rhs, y in [ylo, yup]
    int32_t declined, key;
    double xlo, xup;
    std::vector<int32_t> kinds;
  } cases[] = {
      {"x + y = 4, y in [0, 1]", 1, 1, 4, 0, 1, 0, KVR_BK_RA, 3, 4, {34}},
      {"x - y = 0, y in [2, 5]", 1, -1, 0, 2, 5, 0, KVR_BK_RA, 2, 5, {34}},
      {"b = 1e-7 is declined", 1, 1e-7, 4, 0, 1, 1, KVR_BK_LO, 0, kInf, {}},
      {"b = 2e-6 is taken", 1, 2e-6, 4, 0, 1, 0, KVR_BK_RA, 4 - 2e-6, 4, {34}},
      {"bounds within tolx: fixed", 1, 1, 4, 0, 5e-7, 0, KVR_BK_FX, 4 - 2.5e-7, 4 - 2.5e-7, {34, 6}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // x >= 0 also in row 1 (x + z <= 10); row 0: a x + b y = rhs with y only
    // there.
    Lp lp(2, 3);
    lp.at(0, 0) = c.a, lp.at(0, 1) = c.b, lp.at(1, 0) = 1, lp.at(1, 2) = 1;
    lp.row(0, c.rhs, c.rhs), lp.row(1, -kInf, 10);
    lp.col(0, 0, kInf), lp.col(1, c.ylo, c.yup), lp.col(2, 0, 2);
    lp.cc = {0.25, 0};
    lp.cx = {1, 3, -1};
    prtest::Env env;
    Rows r(env, lp);
    const Snapshot before(r.w);
    int32_t declined = -1;
    ASSERT_EQ(doubleton(r, 0, 0, 1, &declined), 0);
    EXPECT_EQ(declined, c.declined);
    EXPECT_EQ(reckinds(r.w.ctx), c.kinds);
    EXPECT_EQ(r.w.lp.bkx[0], c.key);
    EXPECT_NEAR(r.w.lp.blx[0], c.xlo, 1e-15);
    EXPECT_NEAR(r.w.lp.bux[0], c.xup, 1e-15);
    if (c.declined) {
      EXPECT_TRUE(Snapshot(r.w) == before);
      continue;
    }
    if (c.key == KVR_BK_RA) {
      EXPECT_EQ(r.w.lp.cx[0], 1 - 3 * c.a / c.b);
      EXPECT_NEAR(r.w.ctx->cfix, c.rhs * 0.25 + 3 * c.rhs / c.b, 1e-9);
    }
    EXPECT_EQ(r.w.lp.bkc[0], KVR_BK_FR);
    EXPECT_EQ(r.w.lp.bkx[1], KVR_BK_FX);
    EXPECT_EQ(prtest::joined(r.w.faults()), "");
    // A fixing within tolx moves the optimum by that much.
    EXPECT_EQ(prtest::roundtrip_faults(r.w, lp, c.key == KVR_BK_FX ? 1e-5 : 1e-8), "");
  }
}

// x at its lower bound 3, which came from y's upper bound 1 (x + y = 4):
// postsolve makes x superbasic and puts y at its upper bound with x's bound
// dual, the row's dual carrying both.
TEST(PrlogDoubletonEq, UndoMovesTheBoundDualToTheEliminatedVariable) {
  Lp lp(1, 2);
  lp.at(0, 0) = 1, lp.at(0, 1) = 1;
  lp.row(0, 4, 4);
  lp.col(0, 0, kInf), lp.col(1, 0, 1);
  lp.cx = {2, -1};
  prtest::Env env;
  Rows r(env, lp);
  int32_t declined = 1;
  ASSERT_EQ(doubleton(r, 0, 0, 1, &declined), 0);
  ASSERT_EQ(declined, 0);
  ASSERT_EQ(r.w.lp.blx[0], 3);
  // The reduced problem: min 3 x over [3, 4]; x at its lower bound.
  LpSol sol(1, 2);
  sol.xx = {3, 0};
  sol.skx = {KVR_SK_LOW, KVR_SK_FIX};
  sol.skc = {KVR_SK_BAS};
  sol.slx = {3, 0};
  int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = 0;
  ASSERT_EQ(prtest::postsolve(r.w, sol, &solsta, &prosta), 0);
  EXPECT_EQ(sol.skx, (std::vector<int32_t>{KVR_SK_SUPBAS, KVR_SK_UPR}));
  EXPECT_EQ(sol.xx, (std::vector<double>{3, 1}));
  EXPECT_EQ(sol.y[0], -1 / 1.0 + 3 / 1.0);
  EXPECT_EQ(sol.slx[0], 0);
  EXPECT_EQ(sol.sux[1], 3);
  EXPECT_EQ(prtest::joined(prtest::kkt_faults(lp, sol, 1e-12)), "");
}

}  // namespace prlogrows_test
