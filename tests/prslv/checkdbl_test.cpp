// The initial check with its doubleton equalities of column singletons, and
// the merging of chains of rows linked by doubleton variables: which pairs
// and chains are taken, when the dependent-row check runs, and round trips
// of whole presolve runs on problems made of such rows.
#include "prslv/checkdbl.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/passes.h"
#include "presolve/run.h"
#include "presolve/whole.h"
#include "prslv/prslvstk.h"

namespace checkdbl_test {

using prtest::kInf;
using prtest::Lp;

// The rows the records of a kind name first (their first int after the
// count, or the first int), newest first.
std::vector<int32_t> recordrows(prslv_ctx *ctx, int32_t kind, int32_t at) {
  std::vector<int32_t> rows;
  prslv_startpop(ctx);
  int32_t rtype;
  int32_t *ints;
  double *dbls;
  while (prslv_pop(ctx, &rtype, &ints, &dbls))
    if (rtype == kind) rows.push_back(ints[at]);
  return rows;
}

// Row 0: 2 x_J + b x_K = 1; row 1: x_J + x_w + x_v <= 15; row 2: 3 x_J +
// x_L = 2, with x_K and x_L column singletons.
Lp pair_lp(double b, double klo, double kup) {
  Lp lp(3, 5);
  lp.at(0, 0) = 2, lp.at(0, 1) = b;
  lp.at(1, 0) = 1, lp.at(1, 2) = 1, lp.at(1, 3) = 1;
  lp.at(2, 0) = 3, lp.at(2, 4) = 1;
  lp.row(0, 1, 1), lp.row(1, -kInf, 15), lp.row(2, 2, 2);
  lp.col(0, 0, 10), lp.col(1, klo, kup), lp.col(2, 0, 10), lp.col(3, 0, 10),
      lp.col(4, -kInf, kInf);
  lp.cx = {1, -1, 1, 2, 0.5};
  return lp;
}

void plain(prslv_param *) {}

// Where the row copy differs from a fresh transpose of the columns, as text.
std::string rowcopy_faults(spmat *acol, const spmat *arow) {
  spmat *fresh = nullptr;
  if (!spmat_transpose(acol, nullptr, 0, 0, &fresh) || !fresh) return "no transpose";
  std::string f;
  if (arow->nvec != fresh->nvec || arow->vlen != fresh->vlen) f = "shape\n";
  for (int32_t i = 0; f.empty() && i < fresh->nvec; ++i) {
    const int64_t len = fresh->ptre[i] - fresh->ptrb[i];
    bool same = arow->ptre[i] - arow->ptrb[i] == len;
    for (int64_t k = 0; same && k < len; ++k)
      same = arow->sub[arow->ptrb[i] + k] == fresh->sub[fresh->ptrb[i] + k] &&
             arow->val[arow->ptrb[i] + k] == fresh->val[fresh->ptrb[i] + k];
    if (!same) f += "row " + std::to_string(i) + "\n";
  }
  spmat_free(&fresh);
  return f;
}

TEST(CheckInitial, DoubletonEqualities) {
  struct Case {
    const char *name;
    double b, klo, kup;
    std::vector<int32_t> rows;  // the rows x_J leaves through
    int32_t prosta;
  } cases[] = {
      // |2| < 1e-4 |1e5|: row 0 is no pivot, the next row of x_J's column is.
      {"partner too large", 1e5, -kInf, kInf, {2}, 0},
      {"partner 1e4", 1e4, -kInf, kInf, {0}, 0},
      // x_K in [(1 - 20) / 1e4, 1e-4] from x_J: the sweep finds row 0
      // infeasible first.
      {"bounds that cross", 1e4, 0.5, 1, {}, PRSLV_PRO_PRIMINFEAS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Lp lp = pair_lp(c.b, c.klo, c.kup);
    {
      prtest::Env env;
      prtest::Passes p(env, lp);
      ASSERT_EQ(p.checkinitial(), 0);
      EXPECT_EQ(recordrows(p.w.ctx, 35, 3), c.rows);
      EXPECT_EQ(p.w.stats.prosta, c.prosta);
      EXPECT_EQ(p.w.stats.numdoubcon, int32_t(c.rows.size()));
      if (c.prosta == 0) {
        EXPECT_EQ(p.w.lp.bkc[c.rows[0]], KVR_BK_FR);
        EXPECT_EQ(prtest::joined(p.w.faults()), "");
        // The eliminations rebuilt the row copy from the columns.
        EXPECT_EQ(rowcopy_faults(p.w.acol, p.arow), "");
        EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9), "");
      }
    }
    // The whole presolve on the same problem.
    std::vector<int32_t> k;
    EXPECT_EQ(prtest::runfaults(lp, plain, false, &k, 1e6), "") << prtest::describe(lp);
  }
}

int32_t stopat35(void *, int32_t event, prslv_stats *) { return event == 35 ? 7 : 0; }

// m = 10 with two doubleton equalities (no column singletons) and no free
// variables: D2 + F = m / 5 takes the dependent-row check now, unless the
// progress function stops the run before it; one fewer leaves it to the
// check loop. The doubleton rows have no column singletons: the initial
// check's own pass leaves them, and the eliminator it runs after the
// dependent-row check takes both.
TEST(CheckInitial, DependentRowCheckByShape) {
  struct Case {
    int32_t doubletons;
    bool stop;
    int32_t result, runs, eliminated;
  } cases[] = {{2, false, 0, 1, 2}, {2, true, 7, 0, 0}, {1, false, 0, 0, 0}};
  for (const Case &c : cases) {
    const int32_t doubletons = c.doubletons;
    SCOPED_TRACE(std::to_string(doubletons) + (c.stop ? " stopped" : ""));
    Lp lp(10, 6);
    for (int j = 0; j < 6; ++j) lp.col(j, 0, 1);
    // Every variable in several inequality rows x_a + x_b + x_c <= 2.
    for (int i = 2; i < 10; ++i) {
      for (int t = 0; t < 3; ++t) lp.at(i, (i + 2 * t) % 6) = 1;
      lp.row(i, -kInf, 2);
    }
    lp.at(0, 0) = 1, lp.at(0, 1) = 1, lp.row(0, 1, 1);
    if (doubletons == 2) lp.at(1, 2) = 1, lp.at(1, 3) = 1, lp.row(1, 1, 1);
    else lp.at(1, 2) = 1, lp.at(1, 3) = 1, lp.at(1, 4) = 1, lp.row(1, 1, 1);
    prtest::Env env;
    prtest::Passes p(env, lp);
    ASSERT_EQ(p.checkinitial(nullptr, c.stop ? stopat35 : nullptr), c.result);
    EXPECT_EQ(p.w.stats.lindepnumruns, c.runs);
    EXPECT_EQ(p.w.stats.numdoubcon, c.eliminated);
  }
}

// ---- Doubleton variable chains ----

// Row 0: x0 + x1 + c x2 <= 4 with x0 in [0, 1]; row 1: a x1 + b x2 = 1.
// x1 (free unless bounded) has its two entries in these rows, and so has
// x2 when c is not 0; either row may be the root.
Lp chain_lp(double c, double a, double b, double x1lo, double x1up, double x2lo, double x2up) {
  Lp lp(2, 3);
  lp.at(0, 0) = 1, lp.at(0, 1) = 1, lp.at(0, 2) = c;
  lp.at(1, 1) = a, lp.at(1, 2) = b;
  lp.row(0, -kInf, 4), lp.row(1, 1, 1);
  lp.col(0, 0, 1), lp.col(1, x1lo, x1up), lp.col(2, x2lo, x2up);
  lp.cx = {-1, 0.5, 1};
  return lp;
}

// Roots are tried longest row first (row 1 first on a tie); x2 with its
// bounds not implied never leads a merge.
TEST(CheckDoubletonVars, SafeStepsOnly) {
  struct Case {
    const char *name;
    double c, a, b, x1lo, x1up, x2lo, x2up;
    int32_t freed;  // the row merged into the other root, or -1
  } cases[] = {
      {"a plain merge", 1, 1, 2, -kInf, kInf, -1, 1, 1},
      // From root 0 the ratio is 1e5; from root 1 it is 1e-5.
      {"ratio 1e5", 1, 1e-5, 2, -kInf, kInf, -1, 1, 0},
      // x2's new coefficient 1 - b t, either way round.
      {"new coefficient 1e-8", 1, 1, 1 - 1e-8, -kInf, kInf, -1, 1, -1},
      {"new coefficient 1e7", 1, 1, -1e7, -kInf, kInf, -1, 1, -1},
      {"new coefficient 1e-13 drops", 1, 1, 1 - 1e-13, -kInf, kInf, -1, 1, 1},
      // x1 = 1 - x2 and x1 <= 4 - x0 from the rows against x1 in [0, 10].
      {"bounds implied", 0, 1, 1, 0, 10, 0, 1, 0},
      {"lower bound not implied", 0, 1, 1, 0, 10, 0, 2, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Lp lp = chain_lp(c.c, c.a, c.b, c.x1lo, c.x1up, c.x2lo, c.x2up);
    prtest::Env env;
    prtest::Passes p(env, lp);
    ASSERT_EQ(p.doubletonvars(), 0);
    // The first merged row of each chain record.
    EXPECT_EQ(recordrows(p.w.ctx, 33, 2),
              c.freed < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.freed});
    EXPECT_EQ(prtest::joined(p.w.faults()), "");
    EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-8), "");
  }
}

// With a basis carried through (a simplex's warm start), x1 takes row 0
// along only when it is basic: the merged row then leaves with one basic
// item and the keys left are one basic per row. Row 0's slack is basic, and
// x1 or x2 in row 1.
TEST(CheckDoubletonVars, CarriedBasisKeepsOneBasicPerRow) {
  struct Case {
    const char *name;
    bool x1basic;
    std::vector<int32_t> freed;
  } cases[] = {{"x1 basic", true, {0}}, {"x1 at its bound", false, {}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Lp lp = chain_lp(0, 1, 1, 0, 10, 0, 1);
    prtest::Env env;
    prtest::Passes p(env, lp);
    p.w.param.updateprimal = 1;
    const double x1 = c.x1basic ? 1 : 0;
    p.ks.skc[0] = KVR_SK_BAS, p.ks.skc[1] = KVR_SK_FIX;
    p.ks.skx[0] = KVR_SK_LOW;
    p.ks.skx[1] = c.x1basic ? KVR_SK_BAS : KVR_SK_LOW;
    p.ks.skx[2] = c.x1basic ? KVR_SK_LOW : KVR_SK_BAS;
    p.ks.xx[0] = 0, p.ks.xx[1] = x1, p.ks.xx[2] = 1 - x1;
    p.ks.xc[0] = x1, p.ks.xc[1] = 1;
    ASSERT_EQ(p.doubletonvars(), 0);
    EXPECT_EQ(recordrows(p.w.ctx, 33, 2), c.freed);
    int32_t rows = 0, basics = 0;
    for (int32_t i = 0; i < lp.m; ++i)
      if (p.w.lp.bkc[i] != KVR_BK_FR) ++rows, basics += p.ks.skc[i] == KVR_SK_BAS;
    for (int32_t j = 0; j < lp.n; ++j)
      if (p.w.lp.bkx[j] != KVR_BK_FX) basics += p.ks.skx[j] == KVR_SK_BAS;
    EXPECT_EQ(basics, rows);
  }
}

// ---- Whole runs ----

// Problems made of doubleton rows: equalities pairing column singletons
// with shared variables, chains of rows linked by variables of two entries,
// copies of equality rows (consistent or not) and a few longer rows.
Lp doubleton_lp(std::mt19937 &rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const double coefs[] = {-2, -1, -0.5, 0.5, 1, 2};
  const int n = pick(3, 7), m = pick(2, 6);
  Lp lp(m, n);
  for (int j = 0; j < n; ++j) {
    switch (pick(0, 4)) {
      case 0: lp.col(j, 0, kInf); break;
      case 1: lp.col(j, -kInf, kInf); break;
      case 2: lp.col(j, -kInf, pick(0, 2)); break;
      default: lp.col(j, pick(-2, 0), pick(1, 3)); break;
    }
    lp.cx[j] = pick(-3, 3);
  }
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) x0[j] = pick(0, 1);
  for (int i = 0; i < m; ++i) {
    if (i >= 1 && pick(0, 4) == 0) {
      const int src = pick(0, i - 1);
      const double t = coefs[pick(0, 5)];
      for (int j = 0; j < n; ++j) lp.at(i, j) = t * lp.at(src, j);
    } else {
      // Two entries mostly, on neighbouring variables so that rows chain.
      const int len = pick(0, 3) ? 2 : 3;
      const int j0 = pick(0, n - 1);
      for (int t = 0; t < len; ++t) lp.at(i, (j0 + t * pick(1, 2)) % n) = coefs[pick(0, 5)];
    }
    double act = 0;
    for (int j = 0; j < n; ++j) act += lp.at(i, j) * x0[j];
    switch (pick(0, 5)) {
      case 0: lp.row(i, act - pick(0, 2), kInf); break;
      case 1: lp.row(i, -kInf, act + pick(0, 2)); break;
      case 2: lp.row(i, act - 1, act + pick(0, 1)); break;
      default: {
        const double b = act + (pick(0, 9) == 0 ? 1 : 0);
        lp.row(i, b, b);
      }
    }
    if (pick(0, 4) == 0) lp.cc[i] = pick(-1, 1);
  }
  return lp;
}

void keepall(prslv_param *p) {
  p->keepprimal = p->keepdual = p->updateprimal = p->updatedual = 1;
  p->basisstatus = 1;
}

// Without the eliminator, which takes many of the chains' columns first.
void noelim(prslv_param *p) { p->elimmaxnumtries = 0; }

// Every run postsolves to an optimum of the problem as posed (KKT to 1e-9,
// m basic keys) or proves what it claims; with a kept optimum too. The
// problems reach both reductions.
TEST(CheckDoubletonRoundTrip, GeneratedProblems) {
  std::map<int32_t, int> seen;
  for (auto setup : {plain, keepall, noelim}) {
    std::mt19937 rng(83);
    for (int round = 0; round < 800; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const Lp lp = doubleton_lp(rng);
      std::vector<int32_t> k;
      const std::string f = prtest::runfaults(lp, setup, setup == keepall, &k, 1e6);
      EXPECT_EQ(f, "") << prtest::describe(lp);
      if (!f.empty()) return;
      for (int32_t kind : k) seen[kind] += 1;
    }
  }
  EXPECT_GE(seen[33], 20);
  EXPECT_GE(seen[35], 20);
}

}  // namespace checkdbl_test
