// The merging of tail members in the pass over the ACCs: which members
// merge, what the rows become in both stores, and that the bookkeeping of
// the working problem stays exact.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <string>
#include <vector>

#include "cpub/spmat.h"
#include "optimize/afcoco.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/working.h"
#include "prslv/checkacc.h"
#include "prslv/checkaccmerge.h"
#include "prslv/prlog.h"

namespace checkaccmerge_test {

using prtest::kInf;

const double kR2 = 1.4142135623730951;

// A working problem with ACCs and the row store the pass rewrites.
struct Tails {
  Tails(prtest::Env &env, const prtest::Lp &lp) : w(env, lp) {
    acc = afcoco_create(env.sys, env.menv, lp.n, 4, 16);
    w.ctx->afcoco = acc;
    accnz.assign(lp.n, 0);
    w.work.accnz = accnz.data();
    std::vector<int64_t> ends;
    std::vector<int32_t> sub;
    std::vector<double> val;
    for (int i = 0; i < lp.m; ++i) {
      for (int j = 0; j < lp.n; ++j)
        if (lp.at(i, j) != 0) sub.push_back(j), val.push_back(lp.at(i, j));
      ends.push_back(int64_t(sub.size()));
    }
    rows = spmat_create(env.sys, env.menv, std::max(lp.m, 1), std::max(lp.n, 1));
    EXPECT_EQ(spmat_allocpool("", 0, rows, int64_t(sub.size()) + 1), 1);
    spmat_setnvec(rows, lp.m);
    spmat_setvlen(rows, lp.n);
    spmat_loadends(rows, ends.data(), sub.data(), val.data());
  }
  ~Tails() {
    spmat_free(&rows);
    afcoco_free(&acc);
  }
  void add(uint32_t type, const std::vector<int64_t> &idx) {
    ASSERT_EQ(afcoco_grow(acc, 1, int64_t(idx.size())), 1);
    afcoco_append(acc, type, int64_t(idx.size()), nullptr, idx.data());
    for (int64_t j : idx) accnz[j] += 1, w.islinear[j] = 0;
  }
  int32_t merge() { return checkpro_mergeacctails(&w.param, w.ctx, &sol, &w.stats, &w.work, rows); }
  int32_t pass() { return checkpro_checkacc(&w.param, w.ctx, &sol, &w.stats, &w.work, rows, nullptr); }
  std::vector<int32_t> kinds() const {
    std::vector<int32_t> k;
    for (int64_t r = 0; r < w.ctx->stknum; ++r) k.push_back(std::abs(w.ctx->stktypes[r]));
    return k;
  }
  // Entry (i, j) as the row store has it (0 when absent).
  double rowentry(int32_t i, int32_t j) const {
    for (int64_t p = rows->ptrb[i]; p < rows->ptre[i]; ++p)
      if (rows->sub[p] == j) return rows->val[p];
    return 0;
  }
  // The two stores against each other on the rows that are not free, and
  // the recounted bookkeeping.
  std::string faults() const {
    std::string f = prtest::joined(w.faults());
    const int m = w.lp.m, n = w.lp.n;
    std::vector<double> bycol(size_t(m) * n, 0.0), byrow(size_t(m) * n, 0.0);
    for (int j = 0; j < n; ++j)
      for (int64_t p = w.acol->ptrb[j]; p < w.acol->ptre[j]; ++p)
        bycol[size_t(w.acol->sub[p]) * n + j] += w.acol->val[p];
    for (int i = 0; i < m; ++i)
      for (int64_t p = rows->ptrb[i]; p < rows->ptre[i]; ++p) byrow[size_t(i) * n + rows->sub[p]] += rows->val[p];
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j)
        if (w.lp.bkc[i] != KVR_BK_FR && bycol[size_t(i) * n + j] != byrow[size_t(i) * n + j])
          f += "entry (" + std::to_string(i) + ", " + std::to_string(j) + ") differs\n";
    return f;
  }
  prtest::Working w;
  afcoco *acc = nullptr;
  spmat *rows = nullptr;
  std::vector<int64_t> accnz;
  prslv_sol sol{};
};

// Free tail members alone in one row x + a1 v1 + a2 v2 in [1, 2]: the one
// of largest magnitude (the first of equal ones) carries the pair with its
// coefficient scaled by the rotation's length, the other leaves the row.
// Cones without a 2-norm are left.
TEST(CheckAccMerge, MembersSharingARow) {
  struct Case {
    const char *name;
    uint32_t type;
    double a1, a2;
    int32_t carrier;  // variable left in the row, -1 when nothing merges
    double coef;
  } cases[] = {
      {"3 and 4", AFCOCO_TYPE_QUAD, 3, 4, 4, 5},
      {"equal magnitudes", AFCOCO_TYPE_QUAD, -3, 3, 3, -3 * kR2},
      {"rotated cone", AFCOCO_TYPE_RQUAD, 4, 2, 3, std::sqrt(20.0)},
      {"primal exponential", AFCOCO_TYPE_PEXP, 3, 4, -1, 0},
      {"geometric mean", AFCOCO_TYPE_PGM, 3, 4, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    // Members (h, h2, v1, v2) with h2 a second head of the rotated cone;
    // the exponential cone has three members (h, v1, v2).
    const bool three = c.type == AFCOCO_TYPE_PEXP || c.type == AFCOCO_TYPE_QUAD;
    const int n = 5;
    prtest::Lp lp(2, n);
    lp.row(0, 1, 2);
    lp.at(0, 0) = 1, lp.at(0, 3) = c.a1, lp.at(0, 4) = c.a2;
    lp.row(1, 0, kInf);
    lp.at(1, 1) = lp.at(1, 2) = 1;  // the heads in a row of their own
    lp.col(1, 0, 5), lp.col(2, 0, 5);
    lp.cx = {1, 1, 1, 0.5, -0.25};
    Tails t(env, lp);
    if (three) t.add(c.type, {1, 3, 4});
    else t.add(c.type, {1, 2, 3, 4});
    ASSERT_EQ(t.merge(), 0);
    if (c.carrier < 0) {
      EXPECT_EQ(t.kinds(), std::vector<int32_t>{});
      continue;
    }
    const int32_t gone = c.carrier == 3 ? 4 : 3;
    EXPECT_EQ(t.kinds(), std::vector<int32_t>{73});
    EXPECT_NEAR(t.rowentry(0, c.carrier), c.coef, 1e-14);
    EXPECT_EQ(t.rowentry(0, gone), 0);
    EXPECT_EQ(t.w.varnz[gone], 0);
    EXPECT_EQ(t.w.acol->ptre[gone], t.w.acol->ptrb[gone]);
    // The costs rotate with the entries: their norm is kept.
    EXPECT_NEAR(std::hypot(t.w.lp.cx[3], t.w.lp.cx[4]), std::hypot(0.5, 0.25), 1e-15);
    EXPECT_EQ(t.faults(), "");
  }
}

// Members in no row: their costs rotate onto the largest; costs of at
// most tols^1.5 are left alone.
TEST(CheckAccMerge, EmptyMembersWithACost) {
  struct Case {
    const char *name;
    std::vector<double> cost;  // of the three tail members
    std::vector<double> after;
  } cases[] = {
      {"two costs", {1, 0, -2}, {0, 0, -std::sqrt(5.0)}},
      {"three costs", {3, 4, 12}, {0, 0, 13}},
      {"negligible", {1e-10, 0, -5e-10}, {1e-10, 0, -5e-10}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    prtest::Lp lp(1, 4);
    lp.row(0, 1, kInf);
    lp.at(0, 0) = 1;
    lp.cx = {1, c.cost[0], c.cost[1], c.cost[2]};
    Tails t(env, lp);
    t.add(AFCOCO_TYPE_QUAD, {0, 1, 2, 3});
    ASSERT_EQ(t.merge(), 0);
    EXPECT_EQ(t.kinds(), c.after == c.cost ? std::vector<int32_t>{} : std::vector<int32_t>{73});
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(t.w.lp.cx[1 + k], c.after[size_t(k)], 1e-14) << k;
    EXPECT_EQ(t.faults(), "");
  }
}

// z0 + x = 3, z1 + x = 1 with (t, z0, z1) in a quadratic cone: after the
// rotation z'1 = -sqrt 2 is a bound and only z'0 + sqrt 2 x = 2 sqrt 2
// keeps x. Bounds on the members move onto x first, unless a basis is to be
// postsolved (that move has no basis undo): then the members stay.
TEST(CheckAccMerge, MembersTiedToASharedVariable) {
  struct Case {
    const char *name;
    bool bounded, basis;
    std::vector<int32_t> kinds;  // the first records
  } cases[] = {
      {"free members", false, false, {74}},
      {"free members with a basis", false, true, {74}},
      {"bounded members", true, false, {40, 74}},
      {"bounded members with a basis", true, true, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    prtest::Lp lp(2, 4);
    lp.row(0, 3, 3), lp.row(1, 1, 1);
    lp.at(0, 1) = lp.at(0, 3) = 1;
    lp.at(1, 2) = lp.at(1, 3) = 1;
    if (c.bounded) lp.col(1, -kInf, 10), lp.col(2, -5, kInf);
    lp.cx = {1, 0, 0, 0};
    Tails t(env, lp);
    t.add(AFCOCO_TYPE_QUAD, {0, 1, 2});
    t.sol.hasbas = c.basis;
    ASSERT_EQ(t.merge(), 0);
    std::vector<int32_t> k = t.kinds();
    k.resize(std::min(k.size(), c.kinds.size()));
    EXPECT_EQ(k, c.kinds);
    EXPECT_EQ(t.faults(), "");
    if (c.kinds.empty()) {
      EXPECT_EQ(t.w.lp.bkx[1], KVR_BK_UP);
      continue;
    }
    if (c.bounded) {
      // z0 <= 10 and z1 >= -5 give x >= -7 and x <= 6.
      EXPECT_EQ(t.w.lp.bkx[3], KVR_BK_RA);
      EXPECT_EQ(t.w.lp.blx[3], -7);
      EXPECT_EQ(t.w.lp.bux[3], 6);
    }
    EXPECT_EQ(t.w.lp.bkc[1], KVR_BK_FR);
    EXPECT_EQ(t.w.lp.bkx[2], KVR_BK_FX);
    EXPECT_NEAR(t.w.lp.blx[2], -kR2, 1e-15);
    EXPECT_NEAR(t.rowentry(0, 3), kR2, 1e-15);
    EXPECT_EQ(t.rowentry(0, 1), 1);
    EXPECT_NEAR(t.w.lp.blc[0], 2 * kR2, 1e-14);
    EXPECT_EQ(t.w.varnz[3], 1);
  }
}

// Two shared variables in one ACC: each group rotates on its own.
TEST(CheckAccMerge, TwoSharedVariables) {
  prtest::Env env;
  prtest::Lp lp(4, 7);
  const double rhs[] = {3, 1, 2, 4};
  for (int i = 0; i < 4; ++i) {
    lp.row(i, rhs[i], rhs[i]);
    lp.at(i, 1 + i) = 1, lp.at(i, i < 2 ? 5 : 6) = i % 2 ? -2 : 2;
  }
  lp.cx = {1, 0, 0, 0, 0, 0, 0};
  Tails t(env, lp);
  t.add(AFCOCO_TYPE_QUAD, {0, 1, 2, 3, 4});
  ASSERT_EQ(t.merge(), 0);
  EXPECT_EQ(t.w.stats.numaccnrm2doubleton, 2);
  for (int i : {1, 3}) EXPECT_EQ(t.w.lp.bkc[i], KVR_BK_FR) << i;
  // h = (2, -2): |h| = 2 sqrt 2, and the rotated constants (3 + 1)/sqrt 2, (2 + 4)/sqrt 2.
  EXPECT_NEAR(std::fabs(t.rowentry(0, 5)), 2 * kR2, 1e-14);
  EXPECT_NEAR(std::fabs(t.rowentry(2, 6)), 2 * kR2, 1e-14);
  EXPECT_NEAR(std::fabs(t.w.lp.blx[2]), 2 * kR2, 1e-14);
  EXPECT_NEAR(std::fabs(t.w.lp.blx[4]), 3 * kR2, 1e-14);
  EXPECT_EQ(t.faults(), "");
}

// The whole pass merges first and then checks each ACC: the merged empty
// member, now cost-free and free-standing, is fixed at zero there.
TEST(CheckAccMerge, ThePassChecksTheMergedAcc) {
  prtest::Env env;
  prtest::Lp lp(1, 3);
  lp.row(0, 2, 2);
  lp.at(0, 1) = lp.at(0, 2) = 1;
  lp.cx = {1, 0, 0};
  Tails t(env, lp);
  t.add(AFCOCO_TYPE_QUAD, {0, 1, 2});
  ASSERT_EQ(t.pass(), 0);
  const std::vector<int32_t> k = t.kinds();
  ASSERT_GE(k.size(), 2u);
  EXPECT_EQ(k[0], 73);
  EXPECT_EQ(k[1], 36);
  EXPECT_EQ(t.w.lp.bkx[2], KVR_BK_FX);
  EXPECT_EQ(t.w.lp.blx[2], 0);
  EXPECT_EQ(t.faults(), "");
}

}  // namespace checkaccmerge_test
