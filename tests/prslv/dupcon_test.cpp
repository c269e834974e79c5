// Parallel rows: classes by the exact partition, infeasible classes, rows
// dropped and merged, sides and singleton bounds the other rows imply; and
// generated problems with parallel rows and columns through the whole
// presolve, checked by the brute-force referee.
#include "prslv/dupcon.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/passes.h"
#include "presolve/run.h"
#include "presolve/whole.h"
#include "presolve/working.h"

namespace dupcon_test {

using prtest::kInf;
using prtest::Lp;

constexpr double kBig = 1e7;

// Rows over x, y (and z when given): coefficients, bounds; x and y in
// [0, 10], z with its own bounds and cost.
struct Row {
  double ax, ay, az, lo, up;
};

Lp rows(const std::vector<Row> &r, bool withz = false, double zlo = 0, double zup = kInf,
        double zcost = 0) {
  Lp lp(int(r.size()), withz ? 3 : 2);
  for (int i = 0; i < lp.m; ++i) {
    lp.at(i, 0) = r[i].ax, lp.at(i, 1) = r[i].ay;
    if (withz) lp.at(i, 2) = r[i].az;
    lp.row(i, r[i].lo, r[i].up);
  }
  lp.col(0, 0, 10), lp.col(1, 0, 10);
  if (withz) lp.col(2, zlo, zup), lp.cx[2] = zcost;
  return lp;
}

struct Bound {
  int32_t bk;
  double lo, up;
};

// Each class through the pass alone: the keys and bounds the rows end
// with, the records pushed and the counters.
TEST(DupconCheck, ClassesOfParallelRows) {
  const Bound FR{KVR_BK_FR, -kInf, kInf};
  struct Case {
    const char *name;
    Lp lp;
    std::vector<Bound> after;
    std::vector<int32_t> kinds;
    int32_t prosta, dropped;
  } cases[] = {
      // The row with 5 gives no end: dropped; the other two merge.
      {"drop and merge",
       rows({{1, 1, 0, -kInf, 5}, {1, 1, 0, -kInf, 3}, {1, 1, 0, 1, kInf}}),
       {FR, FR, {KVR_BK_RA, 1, 3}},
       {1, 18},
       0,
       1},
      // Scales 2 and 1: (-inf, 4] and [1, inf) on x + 2y.
      {"scaled pair", rows({{2, 4, 0, -kInf, 8}, {1, 2, 0, 1, kInf}}),
       {FR, {KVR_BK_RA, 1, 4}}, {18}, 0, 0},
      {"scaled by a negative factor", rows({{-1, -1, 0, -6, kInf}, {2, 2, 0, 2, kInf}}),
       {FR, {KVR_BK_RA, 2, 12}}, {18}, 0, 0},
      {"incompatible", rows({{1, 1, 0, 4, kInf}, {1, 1, 0, -kInf, 3}}),
       {{KVR_BK_LO, 4, kInf}, {KVR_BK_UP, -kInf, 3}}, {}, PRSLV_PRO_PRIMINFEAS, 0},
      // Within tolx the ends meet: the merged row is fixed at their middle.
      {"ends within tolx", rows({{1, 1, 0, 4, kInf}, {1, 1, 0, -kInf, 4 - 1e-7}}),
       {{KVR_BK_FX, 4 - 5e-8, 4 - 5e-8}, FR}, {18, 28}, -1, 0},
      // Two equal equalities: both stay for the linear-dependency check.
      {"equal equalities", rows({{1, 1, 0, 2, 2}, {1, 1, 0, 2, 2}}),
       {{KVR_BK_FX, 2, 2}, {KVR_BK_FX, 2, 2}}, {}, 0, 0},
      // z in [0, 5] adds at most 5 to x + y <= 4: the second row is implied.
      {"implied side", rows({{1, 1, 0, -kInf, 4}, {1, 1, 1, -kInf, 10}}, true, 0, 5),
       {{KVR_BK_UP, -kInf, 4}, FR}, {1}, 0, 0},
      // An equality of which only one side is implied stays.
      {"equality half implied", rows({{1, 1, 0, -kInf, 4}, {1, 1, 1, 3, 3}}, true, -kInf, kInf),
       {{KVR_BK_UP, -kInf, 4}, {KVR_BK_FX, 3, 3}}, {}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    prtest::Passes p(env, c.lp);
    ASSERT_EQ(p.dupcons(), 0);
    // prosta -1: feasible only within tolx, so the referee is not asked.
    EXPECT_EQ(p.w.stats.prosta, std::max(c.prosta, 0));
    EXPECT_EQ(p.kinds(), c.kinds);
    EXPECT_EQ(p.w.stats.numdupcondropped, c.dropped);
    for (int i = 0; i < c.lp.m; ++i) {
      EXPECT_EQ(p.w.lp.bkc[i], c.after[i].bk) << "row " << i;
      EXPECT_NEAR(p.w.lp.blc[i], c.after[i].lo, 1e-12) << "row " << i;
      EXPECT_NEAR(p.w.lp.buc[i], c.after[i].up, 1e-12) << "row " << i;
    }
    if (c.prosta == 0) {
      EXPECT_EQ(prtest::roundtrip_faults(p.w, c.lp, 1e-9, nullptr, kBig), "");
    }
  }
}

// x + y + z >= 1 and x + y + 2z <= 8 with z in [0, 1] are not parallel
// until z is fixed at 0; the pass that found nothing before merges them
// after that reduction.
TEST(DupconCheck, LooksAgainAfterAReduction) {
  const Lp lp = rows({{1, 1, 1, 1, kInf}, {1, 1, 2, -kInf, 8}}, true, 0, 1);
  prtest::Env env;
  prtest::Passes p(env, lp);
  ASSERT_EQ(p.dupcons(), 0);
  ASSERT_EQ(p.dupcons(), 0);
  EXPECT_EQ(p.kinds(), std::vector<int32_t>{});
  const spmat *a = p.w.ctx->acol;
  const int32_t len = int32_t(a->ptre[2] - a->ptrb[2]);
  ASSERT_EQ(prlog_fixvar(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work, 12, 2, len,
                         a->sub + a->ptrb[2], a->val + a->ptrb[2], 1, 0),
            0);
  const size_t fixed = p.kinds().size();
  ASSERT_EQ(p.dupcons(), 0);
  const std::vector<int32_t> kinds = p.kinds();
  ASSERT_EQ(kinds.size(), fixed + 1);
  EXPECT_EQ(kinds.back(), 18);
  EXPECT_EQ(p.w.lp.bkc[0], KVR_BK_RA);
  EXPECT_EQ(p.w.lp.buc[0], 8);
  EXPECT_EQ(p.w.lp.bkc[1], KVR_BK_FR);
  EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9, nullptr, kBig), "");
}

// x + y <= 4 beside x + y + z >= 5 with z >= 0 of cost 1: z is implied free,
// the row is fixed at 5 and z goes out through it. With z <= 10 as well
// only z's lower bound is implied, and it is relaxed.
TEST(DupconCheck, ImpliedFreeSingleton) {
  for (bool capped : {false, true}) {
    SCOPED_TRACE(capped ? "z in [0, 10]" : "z >= 0");
    const Lp lp = rows({{1, 1, 0, -kInf, 4}, {1, 1, 1, 5, kInf}}, true, 0, capped ? 10 : kInf, 1);
    prtest::Env env;
    prtest::Passes p(env, lp);
    ASSERT_EQ(p.dupcons(), 0);
    if (capped) {
      EXPECT_EQ(p.kinds(), std::vector<int32_t>{13});
      EXPECT_EQ(p.w.lp.bkx[2], KVR_BK_UP);
      EXPECT_EQ(p.w.lp.bux[2], 10);
    } else {
      EXPECT_EQ(p.kinds(), (std::vector<int32_t>{9, 8}));
      EXPECT_EQ(p.w.lp.bkc[1], KVR_BK_FR);
    }
    EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9, nullptr, kBig), "");
  }
}

// x + y >= 2 and the equality x + y + q = 6 with q >= 3 in no other row:
// the equality's slack is q, and its upper end 3 moves onto the first row.
// The freed equality carries a cost; its bound duals in the postsolved
// solution are formed with that cost.
TEST(DupconCheck, FreedEqualityKeepsItsCost) {
  Lp lp = rows({{1, 1, 0, 2, kInf}, {1, 1, 1, 6, 6}}, true, 3, kInf, 0);
  lp.cc[1] = 1;
  lp.cx[0] = 1, lp.cx[1] = 2;
  prtest::Env env;
  prtest::Passes p(env, lp);
  ASSERT_EQ(p.dupcons(), 0);
  ASSERT_EQ(p.kinds(), std::vector<int32_t>{18});
  EXPECT_EQ(p.w.lp.bkc[0], KVR_BK_RA);
  EXPECT_EQ(p.w.lp.buc[0], 3);
  EXPECT_EQ(p.w.lp.bkx[2], KVR_BK_FX);
  EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9, nullptr, kBig), "");
}

// Rows stored with their column indices out of order are rebuilt before the
// partition: the same classes and the same reductions as in order.
TEST(DupconCheck, StoredOrderDoesNotMatter) {
  Lp lp(3, 3);
  const double a[3][3] = {{1, 2, 3}, {-2, -4, -6}, {1, 2, 4}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lp.at(i, j) = a[i][j];
  lp.row(0, -kInf, 6), lp.row(1, -8, kInf), lp.row(2, 0, 9);
  for (int j = 0; j < 3; ++j) lp.col(j, 0, 5);
  std::vector<Bound> want;
  for (bool shuffled : {false, true}) {
    SCOPED_TRACE(shuffled ? "shuffled" : "in order");
    prtest::Env env;
    prtest::Passes p(env, lp);
    if (shuffled) {
      for (int i = 0; i < 3; ++i) {
        const int64_t b = p.arow->ptrb[i];
        std::swap(p.arow->sub[b], p.arow->sub[b + 2]);
        std::swap(p.arow->val[b], p.arow->val[b + 2]);
      }
    }
    ASSERT_EQ(p.dupcons(), 0);
    // The first row is implied by the second (x + 2y + 3z <= 4).
    EXPECT_EQ(p.kinds(), std::vector<int32_t>{1});
    std::vector<Bound> got;
    for (int i = 0; i < 3; ++i) got.push_back({p.w.lp.bkc[i], p.w.lp.blc[i], p.w.lp.buc[i]});
    if (!shuffled) {
      want = got;
    } else {
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].bk, want[i].bk);
        EXPECT_EQ(got[i].lo, want[i].lo);
        EXPECT_EQ(got[i].up, want[i].up);
        EXPECT_TRUE(std::is_sorted(p.arow->sub + p.arow->ptrb[i], p.arow->sub + p.arow->ptre[i]));
      }
    }
  }
}

// A class without two simple members is handled in the first stage only
// when another class has two; with the problem already settled the pass
// changes nothing.
TEST(DupconCheck, StageOneGateAndSettledProblem) {
  // Rows 0 and 1 each carry a column singleton (z and w), so neither is simple.
  Lp lp(2, 4);
  lp.at(0, 0) = lp.at(0, 1) = lp.at(1, 0) = lp.at(1, 1) = 1;
  lp.at(0, 2) = 1, lp.at(1, 3) = 1;
  lp.row(0, 4, kInf), lp.row(1, -kInf, 3);
  for (int j = 0; j < 4; ++j) lp.col(j, 0, 1);
  {
    prtest::Env env;
    prtest::Passes p(env, lp);
    ASSERT_EQ(p.dupcons(), 0);
    EXPECT_EQ(p.w.stats.prosta, 0);  // not examined for infeasibility
  }
  {
    prtest::Env env;
    prtest::Passes p(env, rows({{1, 1, 0, -kInf, 5}, {1, 1, 0, -kInf, 3}}));
    p.w.stats.prosta = PRSLV_PRO_PRIMINFEAS;
    ASSERT_EQ(p.dupcons(), 0);
    EXPECT_EQ(p.kinds(), std::vector<int32_t>{});
  }
}

// Small problems built around parallel structure: rows that are scaled
// copies of others (compatible or not, sometimes with a column singleton
// of their own), columns that are scaled copies (same cost ratio,
// dominated, or pointing down an unbounded direction) and split pairs of
// opposite sign with zero lower bounds.
Lp parallel_lp(std::mt19937 &rng) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const double mults[] = {-2, -1, -0.5, 0.5, 1, 2};
  const int m = pick(2, 5), n = pick(3, 6);
  Lp lp(m, n);
  for (int j = 0; j < n; ++j) {
    const int k = j > 0 && pick(0, 2) == 0 ? pick(0, j - 1) : -1;
    if (k >= 0) {
      // A scaled copy of column k, cost in the same ratio or not.
      const double t = mults[pick(0, 5)];
      for (int i = 0; i < m; ++i) lp.at(i, j) = t * lp.at(i, k);
      lp.cx[j] = pick(0, 1) ? t * lp.cx[k] : t * lp.cx[k] + pick(-2, 2);
    } else {
      const int nrows = pick(1, 3);
      for (int r = 0; r < nrows; ++r) lp.at(pick(0, m - 1), j) = pick(0, 1) ? pick(1, 3) : -pick(1, 3);
      lp.cx[j] = pick(-3, 3);
    }
    switch (pick(0, 6)) {
      case 0: lp.col(j, -kInf, kInf); break;
      case 1: lp.col(j, -kInf, pick(0, 4)); break;
      case 2: lp.col(j, pick(-2, 1), pick(2, 6)); break;
      default: lp.col(j, pick(0, 2) ? 0 : pick(-2, 2), kInf); break;
    }
  }
  for (int i = 1; i < m; ++i) {
    if (pick(0, 1)) continue;
    // A scaled copy of an earlier row.
    const int i0 = pick(0, i - 1);
    const double t = mults[pick(0, 5)];
    for (int j = 0; j < n; ++j) lp.at(i, j) = t * lp.at(i0, j);
  }
  for (int i = 0; i < m; ++i) {
    const double b = pick(-4, 4);
    switch (pick(0, 5)) {
      case 0: lp.row(i, b, b); break;
      case 1: lp.row(i, b, b + pick(1, 6)); break;
      case 2:
      case 3: lp.row(i, -kInf, b); break;
      default: lp.row(i, b, kInf); break;
    }
    lp.cc[i] = pick(0, 4) == 0 ? pick(-1, 1) : 0;
  }
  return lp;
}

void plain(prslv_param *) {}
void updatedual(prslv_param *p) { p->updatedual = 1; }

TEST(DupRoundTrip, GeneratedProblems) {
  std::map<int32_t, int> seen;
  int primal = 0, dual = 0;
  for (auto setup : {plain, updatedual}) {
    std::mt19937 rng(82);
    for (int round = 0; round < 1500; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const Lp lp = parallel_lp(rng);
      std::vector<int32_t> k;
      const std::string f = prtest::runfaults(lp, setup, false, &k, kBig);
      ASSERT_EQ(f, "") << prtest::describe(lp) << "kinds:" << [&] {
        std::string t;
        for (int32_t x : k) t += " " + std::to_string(x);
        return t;
      }();
      if (setup == plain) {
        for (int32_t kind : k) seen[kind] += 1;
        const prtest::BruteResult truth = prtest::brute_solve(lp, kBig);
        primal += truth.status == prtest::LpStatus::Infeasible;
        dual += truth.status == prtest::LpStatus::Unbounded;
      }
    }
  }
  // Merged rows and columns, split pairs and the dominated fixings all occur.
  for (int32_t kind : {16, 18, 75, 11, 12}) EXPECT_GE(seen[kind], 10) << kind;
  EXPECT_GE(primal, 10);
  EXPECT_GE(dual, 10);
}

}  // namespace dupcon_test
