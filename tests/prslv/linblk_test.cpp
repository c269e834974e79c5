// Dependent equality rows: consistent ones removed, an inconsistent one
// proving infeasibility with a certificate, rows that never take part, the
// hook events; and generated problems with dependent rows through the whole
// presolve, checked by the brute-force referee.
#include "prslv/linblk.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/passes.h"
#include "presolve/run.h"
#include "presolve/whole.h"
#include "presolve/working.h"

namespace linblk_test {

using prtest::kInf;
using prtest::Lp;

constexpr double kBig = 1e7;

// Rows over x and y in [0, 10]: ax x + ay y in [lo, up].
Lp rows(const std::vector<std::vector<double>> &r) {
  Lp lp(int(r.size()), 2);
  for (int i = 0; i < lp.m; ++i) {
    lp.at(i, 0) = r[i][0], lp.at(i, 1) = r[i][1];
    lp.row(i, r[i][2], r[i][3]);
  }
  lp.col(0, 0, 10), lp.col(1, 0, 10);
  lp.cx[0] = 1, lp.cx[1] = 2;
  return lp;
}

struct Events {
  std::vector<int32_t> seen;
  int32_t stopat = -1;
};

int32_t record(void *h, int32_t event, prslv_stats *) {
  auto *e = static_cast<Events *>(h);
  e->seen.push_back(event);
  return event == e->stopat ? 7 : 0;
}

TEST(LinblkCheck, DependentRows) {
  struct Case {
    const char *name;
    Lp lp;
    int32_t prosta, removed;
    int32_t freed;  // rows left free
  } cases[] = {
      {"twice x + y = 1", rows({{1, 1, 1, 1}, {1, 1, 1, 1}}), 0, 1, 1},
      {"scaled copy", rows({{1, 1, 1, 1}, {1, -1, 0, 0}, {3, 3, 3, 3}}), 0, 1, 1},
      {"sum of two rows", rows({{1, 1, 1, 1}, {1, -1, 0, 0}, {2, 0, 1, 1}}), 0, 1, 1},
      {"x + y = 1 and 2x + 2y = 3", rows({{1, 1, 1, 1}, {2, 2, 3, 3}}), PRSLV_PRO_PRIMINFEAS, 0,
       0},
      {"sum inconsistent", rows({{1, 1, 1, 1}, {1, -1, 0, 0}, {2, 0, 1.5, 1.5}}),
       PRSLV_PRO_PRIMINFEAS, 0, 0},
      // Only equalities take part.
      {"inequalities", rows({{1, 1, -kInf, 1}, {1, 1, -kInf, 1}}), 0, 0, 0},
      {"ranged beside an equality", rows({{1, 1, 1, 1}, {1, 1, 0, 2}}), 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    prtest::Passes p(env, c.lp);
    ASSERT_EQ(p.lindep(), 0);
    EXPECT_EQ(p.w.stats.prosta, c.prosta);
    EXPECT_EQ(p.w.stats.lindepnumremoved, c.removed);
    EXPECT_EQ(p.w.stats.lindepnumruns, 1);
    EXPECT_EQ(p.w.stats.slotcount[4], 1);
    int32_t freed = 0;
    for (int i = 0; i < c.lp.m; ++i) freed += p.w.lp.bkc[i] == KVR_BK_FR;
    EXPECT_EQ(freed, c.freed);
    if (c.prosta == PRSLV_PRO_PRIMINFEAS) {
      for (const prtest::LpSol &cert : {p.ks.general(), p.ks.basic()})
        EXPECT_EQ(prtest::joined(prtest::farkas_faults(c.lp, cert, 1e-9)), "");
      EXPECT_EQ(p.ks.sol.solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
      EXPECT_EQ(p.ks.sol.bsolsta, KVR_SOL_STA_PRIM_INFEAS_CER);
    } else {
      EXPECT_EQ(prtest::roundtrip_faults(p.w, c.lp, 1e-9, nullptr, kBig), "");
    }
  }
}

// Rows with semidefinite terms are left out like inequalities.
TEST(LinblkCheck, NonlinearRowsStayOut) {
  const Lp lp = rows({{1, 1, 1, 1}, {1, 1, 1, 1}});
  prtest::Env env;
  prtest::Passes p(env, lp);
  p.w.work.rowlinear[1] = 0;
  ASSERT_EQ(p.lindep(), 0);
  EXPECT_EQ(p.w.stats.lindepnumremoved, 0);
  EXPECT_EQ(p.w.lp.bkc[1], KVR_BK_FX);
}

// The hook sees 31 before and 33 after; a stop at 31 skips the checker and
// is the result. Without rows only the bookkeeping runs.
TEST(LinblkCheck, HookAndEmptyProblem) {
  {
    const Lp lp = rows({{1, 1, 1, 1}, {1, 1, 1, 1}});
    prtest::Env env;
    prtest::Passes p(env, lp);
    Events e;
    e.stopat = PRSLV_EVENT_LINDEPBEGIN;
    EXPECT_EQ(p.lindep(&e, record), 7);
    EXPECT_EQ(e.seen, (std::vector<int32_t>{31, 33}));
    EXPECT_EQ(p.w.stats.lindepnumremoved, 0);
    EXPECT_EQ(p.w.lp.bkc[1], KVR_BK_FX);
  }
  {
    const Lp lp(0, 2);
    prtest::Env env;
    prtest::Passes p(env, lp);
    Events e;
    EXPECT_EQ(p.lindep(&e, record), 0);
    EXPECT_EQ(e.seen, (std::vector<int32_t>{31, 33}));
    EXPECT_EQ(p.w.stats.lindepnumruns, 1);
    EXPECT_EQ(p.w.stats.slotcount[4], 1);
  }
}

// The kept basis on the rows that stay: one basic member per row and a
// nonsingular matrix (dense elimination with partial pivoting).
std::string livebasisfault(const Lp &lp, const prslv_sol &sol, const int32_t *bkc) {
  std::vector<int> live, cols;  // cols: j, or -1 - i for the slack of row i
  for (int i = 0; i < lp.m; ++i)
    if (bkc[i] != KVR_BK_FR) {
      live.push_back(i);
      if (sol.skc[i] == KVR_SK_BAS) cols.push_back(-1 - i);
    }
  for (int j = 0; j < lp.n; ++j)
    if (sol.skx[j] == KVR_SK_BAS) cols.push_back(j);
  const size_t k = live.size();
  if (cols.size() != k)
    return std::to_string(cols.size()) + " basic on " + std::to_string(k) + " rows";
  std::vector<std::vector<double>> b(k, std::vector<double>(k));
  for (size_t r = 0; r < k; ++r)
    for (size_t c = 0; c < k; ++c)
      b[r][c] = cols[c] >= 0 ? lp.at(live[r], cols[c]) : (-1 - cols[c] == live[r] ? 1.0 : 0.0);
  for (size_t c = 0; c < k; ++c) {
    size_t p = c;
    for (size_t r = c; r < k; ++r)
      if (std::fabs(b[r][c]) > std::fabs(b[p][c])) p = r;
    if (std::fabs(b[p][c]) < 1e-9) return "singular basis";
    std::swap(b[p], b[c]);
    for (size_t r = c + 1; r < k; ++r) {
      const double g = b[r][c] / b[c][c];
      for (size_t q = c; q < k; ++q) b[r][q] -= g * b[c][q];
    }
  }
  return "";
}

// A kept basis through the removal: the rows x0 + x1 = 2, x1 + x2 = 3 and
// their sum, x2 at most 1.5. However the checker picks the
// dependent row, the basis that stays must be square and nonsingular; a
// removed row whose slack was nonbasic hands its place to a member whose
// loss keeps the rank (here the basic slack), not to a column it happens to
// hold alone, and not to none.
TEST(LinblkCheck, KeptBasisKeepsFullRank) {
  struct Case {
    const char *name;
    std::vector<int32_t> skc, skx;
    std::vector<double> xx;
  } cases[] = {
      {"slack of the second row basic", {KVR_SK_FIX, KVR_SK_BAS, KVR_SK_FIX},
       {KVR_SK_BAS, KVR_SK_BAS, KVR_SK_UPR}, {0.5, 1.5, 1.5}},
      {"slack of the first row basic", {KVR_SK_BAS, KVR_SK_FIX, KVR_SK_FIX},
       {KVR_SK_LOW, KVR_SK_BAS, KVR_SK_BAS}, {0, 2, 1}},
      {"slack of the sum basic", {KVR_SK_FIX, KVR_SK_FIX, KVR_SK_BAS},
       {KVR_SK_BAS, KVR_SK_BAS, KVR_SK_UPR}, {0.5, 1.5, 1.5}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Lp lp(3, 3);
    lp.at(0, 0) = lp.at(0, 1) = 1, lp.at(1, 1) = lp.at(1, 2) = 1;
    lp.at(2, 0) = 1, lp.at(2, 1) = 2, lp.at(2, 2) = 1;
    lp.row(0, 2, 2), lp.row(1, 3, 3), lp.row(2, 5, 5);
    lp.col(0, 0, 10), lp.col(1, 0, 10), lp.col(2, 0, 1.5);
    prtest::Env env;
    prtest::Passes p(env, lp);
    p.w.param.updateprimal = 1;
    for (int i = 0; i < 3; ++i) p.ks.skc[i] = c.skc[i], p.ks.xc[i] = lp.blc[i];
    for (int j = 0; j < 3; ++j) p.ks.skx[j] = c.skx[j], p.ks.xx[j] = c.xx[j];
    ASSERT_EQ(livebasisfault(lp, p.ks.sol, lp.bkc.data()), "");
    ASSERT_EQ(p.lindep(), 0);
    EXPECT_EQ(p.w.stats.lindepnumremoved, 1);
    EXPECT_EQ(livebasisfault(lp, p.ks.sol, p.w.lp.bkc.data()), "");
    // The member that left is at a bound: nothing for a hot start to move.
    for (int j = 0; j < 3; ++j) EXPECT_NE(p.ks.skx[j], KVR_SK_SUPBAS);
  }
}

// Equality rows of which some are combinations of others, with consistent
// and inconsistent right-hand sides, beside inequality rows.
Lp dependent_lp(std::mt19937 &rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int n = pick(2, 5), m = pick(2, 6);
  Lp lp(m, n);
  for (int j = 0; j < n; ++j) {
    switch (pick(0, 3)) {
      case 0: lp.col(j, 0, kInf); break;
      case 1: lp.col(j, -kInf, kInf); break;
      default: lp.col(j, pick(-3, 0), pick(1, 4)); break;
    }
    lp.cx[j] = pick(-3, 3);
  }
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) x0[j] = pick(0, 1);
  for (int i = 0; i < m; ++i) {
    if (i >= 2 && pick(0, 1)) {
      const int i0 = pick(0, i - 1), i1 = pick(0, i - 1);
      const double t0 = pick(-2, 2), t1 = pick(1, 2);
      for (int j = 0; j < n; ++j) lp.at(i, j) = t0 * lp.at(i0, j) + t1 * lp.at(i1, j);
    } else {
      for (int j = 0; j < n; ++j) lp.at(i, j) = pick(0, 2) ? pick(-3, 3) : 0;
    }
    double act = 0;
    for (int j = 0; j < n; ++j) act += lp.at(i, j) * x0[j];
    // Mostly equalities through a common point; now and then one off it.
    if (pick(0, 4)) {
      const double b = act + (pick(0, 7) == 0 ? 1 : 0);
      lp.row(i, b, b);
    } else {
      lp.row(i, act - pick(0, 2), kInf);
    }
  }
  return lp;
}

void plain(prslv_param *) {}
void nolindep(prslv_param *p) { p->lindepuse = 0; }
// The kept optimum must stay optimal for the reduced problem: the duals of
// removed rows move onto the rows they depend on.
void keepall(prslv_param *p) { p->keepprimal = p->keepdual = p->updateprimal = p->updatedual = 1; }

TEST(LinblkRoundTrip, GeneratedProblems) {
  struct Flags {
    void (*setup)(prslv_param *);
    bool kept;
  } flags[] = {{plain, false}, {nolindep, false}, {keepall, true}};
  for (const Flags &fl : flags) {
    std::mt19937 rng(83);
    for (int round = 0; round < 800; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const Lp lp = dependent_lp(rng);
      std::vector<int32_t> k;
      const std::string f = prtest::runfaults(lp, fl.setup, fl.kept, &k, kBig);
      EXPECT_EQ(f, "") << prtest::describe(lp);
      if (!f.empty()) return;
    }
  }
}

// Through the whole presolve: the duplicate equality goes, and x + y = 1
// beside 2x + 2y = 3 comes back infeasible.
TEST(LinblkRoundTrip, WholePresolve) {
  for (const Lp &lp : {rows({{1, 1, 1, 1}, {2, 2, 2, 2}, {1, -1, -kInf, 0.5}}),
                       rows({{1, 1, 1, 1}, {2, 2, 3, 3}})}) {
    std::vector<int32_t> k;
    EXPECT_EQ(prtest::runfaults(lp, plain, false, &k, kBig), "") << prtest::describe(lp);
  }
}

}  // namespace linblk_test
