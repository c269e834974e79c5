// A doubleton equality whose partner is substituted out of the whole
// problem, and a row whose variables occur nowhere else solved on its own:
// the working problem each reduction leaves, and the undo of its records.
#include "prslv/prlogdbl.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <string>
#include <vector>

#include "cpub/bitvec.h"
#include "cpub/spmat.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/run.h"
#include "presolve/working.h"
#include "prslv/checkpro.h"

namespace prlogdbl_test {

using prtest::kInf;
using prtest::Lp;
using prtest::LpSol;

// The block {rows[l], vars[l]} around root eliminated, the root's new
// column written back as the presolve does; vanished gets the rows that
// lost the root's entry.
int32_t eliminate(prtest::Working &w, int32_t root, std::vector<int32_t> rows,
                  std::vector<int32_t> vars, std::vector<int32_t> *vanished = nullptr) {
  const int32_t m = w.lp.m;
  std::vector<int32_t> list(m), gone(m);
  std::vector<double> dense(m, 0.0);
  std::vector<uint32_t> mask(bitvec_words(m) + 1, 0), inlist(bitvec_words(m) + 1, 0);
  prslv_access acc{w.env.sys, w.work.connz, w.work.varnz, w.ctx->bkc, w.ctx->bkx, w.acol, nullptr};
  prslv_dblock b{};
  b.n = int32_t(rows.size());
  b.rows = rows.data(), b.vars = vars.data(), b.linear = 1;
  b.acc = &acc, b.colfn = checkpro_getrowcol;
  b.rootrows = list.data(), b.rootvals = dense.data();
  b.rootmask = mask.data(), b.inlist = inlist.data();
  b.vanished = gone.data();
  const int32_t r = prlog_elimdoubletonblock(&w.param, w.ctx, nullptr, &w.stats, &w.work, root, &b);
  if (r) return r;
  if (vanished) vanished->assign(gone.begin(), gone.begin() + b.numvanished);
  // Room for the new column: the block variable's storage is long enough.
  spmat_swapvecs(w.acol, root, vars[0]);
  EXPECT_GE(w.acol->ptre[root] - w.acol->ptrb[root], b.rootlen);
  for (int32_t q = 0; q < b.rootlen; ++q) {
    w.acol->sub[w.acol->ptrb[root] + q] = list[q];
    w.acol->val[w.acol->ptrb[root] + q] = dense[list[q]];
    dense[list[q]] = 0;
  }
  spmat_shrinkvec(w.acol, root, b.rootlen);
  for (int32_t M : vars) spmat_shrinkvec(w.acol, M, 0);
  for (double v : dense) EXPECT_EQ(v, 0);
  for (uint32_t v : mask) EXPECT_EQ(v, 0u);
  for (uint32_t v : inlist) EXPECT_EQ(v, 0u);
  return 0;
}

// Row 0: x_M + 2 x_r = 4 with x_M in [0, 2] and x_r free; row 1: 3 x_M + z
// <= 10 (the root absent), z in [0, 5].
Lp block_lp() {
  Lp lp(2, 3);
  lp.at(0, 0) = 1, lp.at(0, 1) = 2;
  lp.at(1, 0) = 3, lp.at(1, 2) = 1;
  lp.row(0, 4, 4), lp.row(1, -kInf, 10);
  lp.col(0, 0, 2), lp.col(1, -kInf, kInf), lp.col(2, 0, 5);
  lp.cc = {0.5, 0};
  lp.cx = {1, -1, 2};
  return lp;
}

TEST(PrlogDoubletonBlock, PartnerLeavesThroughItsRow) {
  const Lp lp = block_lp();
  prtest::Env env;
  prtest::Working w(env, lp);
  const int32_t connz1 = w.work.connz[1];
  ASSERT_EQ(eliminate(w, 1, {0}, {0}), 0);
  ASSERT_EQ(w.ctx->stknum, 1);
  EXPECT_EQ(std::abs(w.ctx->stktypes[0]), 35);
  // x_r = (4 - x_M) / 2 in [1, 2], both bounds from x_M.
  EXPECT_EQ(w.lp.bkx[1], KVR_BK_RA);
  EXPECT_EQ(w.lp.blx[1], 1);
  EXPECT_EQ(w.lp.bux[1], 2);
  EXPECT_EQ(w.lp.cx[1], -1 - 2 * 1);
  EXPECT_EQ(w.ctx->cfix, 4 * 0.5 + 1 * 4);
  EXPECT_EQ(w.lp.bkc[0], KVR_BK_FR);
  EXPECT_EQ(w.lp.bkx[0], KVR_BK_FX);
  // Row 1 takes -6 x_r and its bound moves by -12; its count stays.
  EXPECT_EQ(w.lp.buc[1], -2);
  EXPECT_EQ(w.work.connz[1], connz1);
  EXPECT_EQ(prtest::current(w.ctx).at(1, 1), -6);
  EXPECT_EQ(prtest::joined(w.faults()), "");
  EXPECT_EQ(prtest::roundtrip_faults(w, lp, 1e-9), "");
}

// Two rows around the root: x_r = 2 - x_M1 (same signs) and x_r = x_M2 / 2
// (opposite signs) bound the root by [0, 0.5], both bounds from x_M2; x_M1's
// other row takes -3 x_r.
TEST(PrlogDoubletonBlock, TwoRowBlock) {
  Lp lp(3, 4);
  lp.at(0, 0) = 1, lp.at(0, 1) = 1;
  lp.at(1, 2) = 1, lp.at(1, 1) = -2;
  lp.at(2, 0) = 3, lp.at(2, 3) = 1;
  lp.row(0, 2, 2), lp.row(1, 0, 0), lp.row(2, -kInf, 5);
  lp.col(0, 0, 3), lp.col(1, -kInf, kInf), lp.col(2, 0, 1), lp.col(3, 0, 5);
  lp.cc = {0, 1, 0.5};
  lp.cx = {1, -1, 0.5, -1};
  prtest::Env env;
  prtest::Working w(env, lp);
  ASSERT_EQ(eliminate(w, 1, {0, 1}, {0, 2}), 0);
  EXPECT_EQ(w.lp.bkx[1], KVR_BK_RA);
  EXPECT_EQ(w.lp.blx[1], 0);
  EXPECT_EQ(w.lp.bux[1], 0.5);
  EXPECT_EQ(w.lp.buc[2], -1);
  EXPECT_EQ(prtest::current(w.ctx).at(2, 1), -3);
  EXPECT_EQ(w.stats.numdoubcon, 2);
  EXPECT_EQ(prtest::joined(w.faults()), "");
  EXPECT_EQ(prtest::roundtrip_faults(w, lp, 1e-9), "");
}

// A new coefficient of 1e-13 is dropped: the row is reported among the
// vanished rows, whether or not the root was in it before.
TEST(PrlogDoubletonBlock, TinyNewCoefficientVanishes) {
  for (bool before : {false, true}) {
    SCOPED_TRACE(before ? "root in the row" : "root new in the row");
    Lp lp = block_lp();
    // 3 x_M becomes 2e-13 x_M: with Q/O = 2 the root's new value is h - 4e-13.
    lp.at(1, 0) = 2e-13;
    if (before) lp.at(1, 1) = 3e-13;
    prtest::Env env;
    prtest::Working w(env, lp);
    std::vector<int32_t> vanished;
    ASSERT_EQ(eliminate(w, 1, {0}, {0}, &vanished), 0);
    EXPECT_EQ(vanished, std::vector<int32_t>{1});
    EXPECT_EQ(w.work.varnz[1], 0);
    EXPECT_EQ(prtest::joined(w.faults()), "");
  }
}

// The root at its lower bound, which came from x_M's upper bound (same
// signs), with reduced cost 6: postsolve makes the root superbasic (basic
// in a basis), puts x_M at its upper bound with bound dual 6 / 2 and hands
// the rest to the row's dual.
TEST(PrlogDoubletonBlock, UndoMovesTheRootsBoundDual) {
  Lp lp(1, 2);
  lp.at(0, 0) = 1, lp.at(0, 1) = 2;
  lp.row(0, 4, 4);
  lp.col(0, 0, 2), lp.col(1, -kInf, kInf);
  lp.cx = {0, 6};
  for (int32_t basis : {0, 1}) {
    prtest::Env env;
    prtest::Working w(env, lp);
    ASSERT_EQ(eliminate(w, 1, {0}, {0}), 0);
    ASSERT_EQ(w.lp.blx[1], 1);
    LpSol s(1, 2);
    s.xx = {0, 1};
    s.skx = {KVR_SK_FIX, KVR_SK_LOW};
    s.skc = {KVR_SK_BAS};
    s.slx = {0, 6};
    if (basis) {
      ASSERT_EQ(prtest::postsolvebasis(w, s, KVR_SOL_STA_OPTIMAL), 0);
    } else {
      int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = 0;
      ASSERT_EQ(prtest::postsolve(w, s, &solsta, &prosta), 0);
      EXPECT_EQ(prtest::joined(prtest::kkt_faults(lp, s, 1e-12)), "");
    }
    EXPECT_EQ(s.skx, (std::vector<int32_t>{KVR_SK_UPR, basis ? KVR_SK_BAS : KVR_SK_SUPBAS}));
    EXPECT_EQ(s.xx, (std::vector<double>{2, 1}));
    EXPECT_EQ(s.sux[0], 3);
    EXPECT_EQ(s.slx[1], 0);
    EXPECT_EQ(s.y[0], 3);
    EXPECT_EQ(s.skc[0], KVR_SK_FIX);
  }
}

// ---- One-row subproblems ----

// A stand-in for the one-row solver: checks the problem it is handed and
// answers what the test set.
struct Answer {
  int32_t n = 0;
  double rhs = 0;
  int32_t status = 2;
  std::vector<double> y;
  double dual = 0;
  std::vector<int32_t> xstatus;
  int32_t calls = 0;
};
Answer g_answer;

void fakesolver(sysenv *, bufenv *, int32_t n, const double *, const double *, const double *,
                double, double, double rhs, const uint32_t *, const uint32_t *, int32_t *status,
                double *y, double *dual, int32_t *basic, int32_t *xstatus) {
  g_answer.calls += 1;
  EXPECT_EQ(n, g_answer.n);
  EXPECT_EQ(rhs, g_answer.rhs);
  *status = g_answer.status;
  *dual = g_answer.dual;
  *basic = 0;
  for (int32_t t = 0; t < n; ++t) {
    y[t] = t < int32_t(g_answer.y.size()) ? g_answer.y[t] : 0;
    xstatus[t] = t < int32_t(g_answer.xstatus.size()) ? g_answer.xstatus[t] : 0;
  }
}

struct SolverScope {
  explicit SolverScope(const Answer &a) : old(prlog_setrowsolver(fakesolver)) { g_answer = a; }
  ~SolverScope() { prlog_setrowsolver(old); }
  prlog_rowsolverfn old;
};

int32_t subproblem(prtest::Working &w, int32_t i) {
  prtest::KeptSol ks(w.lp.m, w.lp.n);
  std::vector<int32_t> vars;
  std::vector<double> vals;
  for (int32_t j = 0; j < w.lp.n; ++j)
    if (w.lp.at(i, j) != 0) vars.push_back(j), vals.push_back(w.lp.at(i, j));
  return prlog_rowsubproblem(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, i, int32_t(vars.size()),
                             vars.data(), vals.data());
}

// x1 + x2 >= 1 with x in [0, 10]^2 and costs 1 and 2: the solver puts y =
// (1, 0) with x1 basic, the slack -1 at its upper bound and row dual 1.
TEST(PrlogRowSubproblem, SolvedRowIsRemovedAndUndone) {
  Lp lp(1, 2);
  lp.at(0, 0) = 1, lp.at(0, 1) = 1;
  lp.row(0, 1, kInf);
  lp.col(0, 0, 10), lp.col(1, 0, 10);
  lp.cx = {1, 2};
  Answer a;
  a.n = 3, a.rhs = 0, a.status = 0, a.y = {1, 0, -1}, a.dual = 1, a.xstatus = {2, 0, 1};
  SolverScope scope(a);
  for (int32_t basis : {0, 1}) {
    prtest::Env env;
    prtest::Working w(env, lp);
    ASSERT_EQ(subproblem(w, 0), 0);
    EXPECT_EQ(w.lp.bkx, (std::vector<int32_t>{KVR_BK_FX, KVR_BK_FX}));
    EXPECT_EQ(w.lp.blx, (std::vector<double>{1, 0}));
    EXPECT_EQ(w.lp.bkc[0], KVR_BK_FR);
    EXPECT_EQ(prtest::joined(w.faults()), "");
    LpSol s(1, 2);
    s.xx = {1, 0};
    s.skx = {KVR_SK_FIX, KVR_SK_FIX};
    s.skc = {KVR_SK_BAS};
    if (basis) {
      ASSERT_EQ(prtest::postsolvebasis(w, s, KVR_SOL_STA_OPTIMAL), 0);
    } else {
      int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = 0;
      ASSERT_EQ(prtest::postsolve(w, s, &solsta, &prosta), 0);
      EXPECT_EQ(prtest::joined(prtest::kkt_faults(lp, s, 1e-12)), "");
    }
    EXPECT_EQ(s.xx, (std::vector<double>{1, 0}));
    EXPECT_EQ(s.skx, (std::vector<int32_t>{basis ? KVR_SK_BAS : KVR_SK_SUPBAS, KVR_SK_LOW}));
    EXPECT_EQ(s.slx, (std::vector<double>{0, 1}));
    EXPECT_EQ(s.sux, (std::vector<double>{0, 0}));
    EXPECT_EQ(s.y[0], 1);
    EXPECT_EQ(s.slc[0], 1);
    EXPECT_EQ(s.suc[0], 0);
    EXPECT_EQ(s.skc[0], KVR_SK_LOW);
    EXPECT_EQ(s.xc[0], 1);
  }
}

// What the solver's other answers leave: an equality row has no slack and
// keeps its right-hand side; "not settled" changes nothing; "infeasible" is
// a finding only when the activity bounds prove it.
TEST(PrlogRowSubproblem, OtherAnswers) {
  struct Case {
    const char *name;
    double lo, up;  // the row's bounds over 2 x1 - x2, x in [0, 10]^2
    int32_t n;
    double rhs;
    int32_t status;
    int32_t prosta;
    bool removed;
  } cases[] = {
      {"equality solved", 4, 4, 2, 4, 0, 0, true},
      {"not settled", 4, 4, 2, 4, 2, 0, false},
      {"built-in solver: not settled", 4, 4, -1, 4, 2, 0, false},
      {"infeasible by the activity bounds", 30, 40, 3, 0, 1, PRSLV_PRO_PRIMINFEAS, false},
      {"infeasible without proof", 3, 5, 3, 0, 1, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Lp lp(1, 2);
    lp.at(0, 0) = 2, lp.at(0, 1) = -1;
    lp.row(0, c.lo, c.up);
    lp.col(0, 0, 10), lp.col(1, 0, 10);
    lp.cx = {1, 1};
    Answer a;
    // y = (4, 0): x1 = 2 basic, x2 = 0 where y2 = -x2 is at its upper end.
    a.n = c.n, a.rhs = c.rhs, a.status = c.status, a.y = {4, 0}, a.xstatus = {2, 1}, a.dual = 0.5;
    SolverScope scope(a);
    if (c.n < 0) prlog_setrowsolver(nullptr);
    prtest::Env env;
    prtest::Working w(env, lp);
    ASSERT_EQ(subproblem(w, 0), 0);
    EXPECT_EQ(g_answer.calls, c.n < 0 ? 0 : 1);
    EXPECT_EQ(w.stats.prosta, c.prosta);
    EXPECT_EQ(w.lp.bkc[0] == KVR_BK_FR, c.removed);
    EXPECT_EQ(w.ctx->stknum, c.removed ? 1 : 0);
    if (!c.removed) continue;
    EXPECT_EQ(w.lp.blx, (std::vector<double>{2, 0}));
    EXPECT_EQ(prtest::roundtrip_faults(w, lp, 1e-9), "");
  }
}

}  // namespace prlogdbl_test
