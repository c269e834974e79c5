#include "prslv/checkpro.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <random>
#include <vector>

#include "cpub/spmat.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/run.h"
#include "presolve/working.h"
#include "prslv/prslvstk.h"

namespace checkpro_test {

using prtest::kInf;

// Changing variables' bounds entry by entry (remove the old contribution,
// add the new) keeps the activity bounds equal to a recount.
TEST(CheckproActivity, RandomUpdatesEqualTheRecount) {
  std::mt19937 rng(5);
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    prtest::Env env;
    prtest::Working w(env, prtest::random_lp(rng, 5, 6));
    prslv_ctx *ctx = w.ctx;
    for (int step = 0; step < 20; ++step) {
      const int32_t j = int32_t(rng() % w.lp.n);
      if (w.lp.bkx[j] == KVR_BK_FX) continue;
      const int32_t bk = w.lp.bkx[j];
      const double l = w.lp.blx[j], u = w.lp.bux[j];
      double nl = l, nu = u;
      const int32_t keys[] = {KVR_BK_LO, KVR_BK_UP, KVR_BK_FR, KVR_BK_RA};
      const int32_t nk = keys[rng() % 4];
      nl = prslv_haslower(nk) ? double(int(rng() % 5) - 2) : -kInf;
      nu = prslv_hasupper(nk) ? nl + 1 + rng() % 3 : kInf;
      if (nk == KVR_BK_UP) nu = double(int(rng() % 5) - 2);
      for (int64_t p = w.acol->ptrb[j]; p < w.acol->ptre[j]; ++p) {
        const int32_t i = w.acol->sub[p];
        const double a = w.acol->val[p];
        if (w.lp.bkc[i] == KVR_BK_FR) continue;
        checkpro_removeactivity(ctx, &w.work, i, j, bk, l, u, a);
        checkpro_addactivity(ctx, &w.work, w.work.ncilax, w.work.nciuax, w.work.lax, w.work.uax, nl,
                             nu, a, i, nk);
      }
      w.lp.bkx[j] = nk, w.lp.blx[j] = nl, w.lp.bux[j] = nu;
      const std::vector<std::string> faults = prtest::invariant_faults(ctx, &w.work, nullptr);
      ASSERT_TRUE(faults.empty()) << prtest::joined(faults);
    }
  }
}

// A zero coefficient counts as negative: on a variable without an upper
// bound it adds an infinite count below, and removing it takes it away.
TEST(CheckproActivity, ZeroCoefficientRoundTrips) {
  prtest::Env env;
  prtest::Lp lp(1, 1);
  lp.at(0, 0) = 1;
  lp.row(0, 0, kInf);
  lp.col(0, 0, kInf);
  prtest::Working w(env, lp);
  const prtest::Recount before = prtest::recount(w.ctx);
  checkpro_addactivity(w.ctx, &w.work, w.work.ncilax, w.work.nciuax, w.work.lax, w.work.uax, 2,
                       kInf, 0.0, 0, KVR_BK_LO);
  EXPECT_EQ(w.ncilax[0], before.ncilax[0] + 1);
  EXPECT_EQ(w.nciuax[0], before.nciuax[0]);
  checkpro_removeactivity(w.ctx, &w.work, 0, 0, KVR_BK_LO, 2, kInf, 0.0);
  EXPECT_TRUE(prtest::invariant_faults(w.ctx, &w.work, nullptr).empty());
  // A key above 4 has no bound: both sides count one more.
  checkpro_addactivity(w.ctx, &w.work, w.work.ncilax, w.work.nciuax, w.work.lax, w.work.uax, 0,
                       0, 3.0, 0, 7);
  EXPECT_EQ(w.ncilax[0], before.ncilax[0] + 1);
  EXPECT_EQ(w.nciuax[0], before.nciuax[0] + 1);
}

// x0 + x1 <= buc (ranged from blc) with x in [1, 2]^2: the smallest activity
// is 2, the largest 4.
struct RowCase {
  const char *name;
  double blc, buc, tolpert;
  double stalelax;  // lax before the test (a stale value, or the true 2)
  int32_t prosta;
  double newblc, newbuc;  // after the test
};

TEST(CheckproRowInfeas, PerturbOrCertify) {
  const RowCase cases[] = {
      {"within tolx", -kInf, 2 - 5e-7, 1e-6, 2, 0, -kInf, 2 - 5e-7},
      {"perturbed up", -kInf, 2 - 5e-6, 1e-5, 2, 0, -kInf, 2},
      {"infeasible", -kInf, 2 - 1e-3, 1e-5, 2, PRSLV_PRO_PRIMINFEAS, -kInf, 2 - 1e-3},
      {"stale sum, recount passes", -kInf, 2.5, 1e-5, 3, 0, -kInf, 2.5},
      {"ranged: lower side tested too", 4 + 5e-6, 10, 1e-5, 2, 0, 4, 10},
      {"ranged: lower side infeasible", 4.5, 10, 1e-5, 2, PRSLV_PRO_PRIMINFEAS, 4.5, 10},
  };
  for (const RowCase &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Lp lp(1, 2);
    lp.at(0, 0) = lp.at(0, 1) = 1;
    lp.row(0, c.blc, c.buc);
    lp.col(0, 1, 2), lp.col(1, 1, 2);
    prtest::Env env;
    prtest::Working w(env, lp);
    w.param.tolpert = c.tolpert;
    spmat *acolt = nullptr;
    ASSERT_EQ(spmat_transpose(w.acol, nullptr, 0, 0, &acolt), 1);
    prtest::KeptSol ks(1, 2);
    w.lax[0] = c.stalelax;
    ASSERT_EQ(checkpro_rowinfeas(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, acolt, 0), 0);
    EXPECT_EQ(w.stats.prosta, c.prosta);
    EXPECT_EQ(w.lp.blc[0], c.newblc);
    EXPECT_EQ(w.lp.buc[0], c.newbuc);
    const bool perturbed = c.newblc != c.blc || c.newbuc != c.buc;
    EXPECT_EQ(w.stats.numpert, perturbed ? 1 : 0);
    EXPECT_EQ(prslv_numreductions(w.ctx), perturbed ? 1 : 0);
    if (c.prosta) {
      EXPECT_EQ(prtest::joined(prtest::farkas_faults(lp, ks.general())), "");
      EXPECT_EQ(prtest::joined(prtest::farkas_faults(lp, ks.basic())), "");
    }
    if (perturbed) {
      // The shift has an undo in both postsolves.
      prtest::LpSol s(1, 2);
      int32_t solsta = KVR_SOL_STA_OPTIMAL, ps = 0;
      EXPECT_EQ(prtest::postsolve(w, s, &solsta, &ps), 0);
      EXPECT_EQ(prtest::postsolvebasis(w, s, solsta), 0);
    }
    EXPECT_TRUE(prtest::invariant_faults(w.ctx, &w.work, nullptr).empty());
    spmat_free(&acolt);
  }
}

// A singleton row against its variable's bounds: only a violation above tolx
// and up to tolpert is absorbed.
TEST(CheckproRowInfeas, SingletonRows) {
  struct Case {
    double a, blc, buc, delta;  // x in [1, 2]; delta: the expected shift
  } cases[] = {
      {2, -kInf, 2 - 5e-6, 5e-6},    // 2 x <= 2 - 5e-6 against 2 x >= 2
      {-1, -1 + 5e-6, kInf, -5e-6},  // -x >= -1 + 5e-6 against -x <= -1
      {2, -kInf, 2 - 5e-7, 0},       // within tolx
      {2, -kInf, 2 - 1e-3, 0},       // beyond tolpert: left to the caller
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.buc);
    prtest::Lp lp(1, 1);
    lp.at(0, 0) = c.a;
    lp.row(0, c.blc, c.buc);
    lp.col(0, 1, 2);
    prtest::Env env;
    prtest::Working w(env, lp);
    w.param.tolpert = 1e-5;
    prtest::KeptSol ks(1, 1);
    ASSERT_EQ(checkpro_singletonrowinfeas(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, 0, c.a, 0), 0);
    EXPECT_EQ(w.stats.prosta, 0);
    EXPECT_NEAR(w.stats.totpert, std::fabs(c.delta), 1e-15);
    EXPECT_NEAR(w.lp.blc[0], c.delta < 0 ? c.blc + c.delta : c.blc, 1e-15);
    EXPECT_NEAR(w.lp.buc[0], c.delta > 0 ? c.buc + c.delta : c.buc, 1e-15);
  }
}

}  // namespace checkpro_test
