#include "prslv/checkpro.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <random>
#include <vector>

#include "cpub/spmat.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/passes.h"
#include "presolve/run.h"
#include "presolve/working.h"
#include "prslv/prslvstk.h"

namespace checkpro_test {

using prtest::kInf;
using prtest::Lp;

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

// ---- Empty and singleton variables ----

// x0 is in no row; x1 keeps row 0 alive.
TEST(CheckproEmptyVars, FixedByTheirCostOrCertified) {
  struct Case {
    const char *name;
    double lo, up, cost;
    int32_t key;  // forced as the key of x0 (for a crossed ranged one)
    std::vector<int32_t> kinds;
    double value;
    int32_t prosta;
  } cases[] = {
      {"free, cost 0", -kInf, kInf, 0, -1, {17}, 0, 0},
      {"free, cost 1e-7", -kInf, kInf, 1e-7, -1, {17}, 0, 0},
      {"free, cost 1e-5", -kInf, kInf, 1e-5, -1, {}, 0, PRSLV_PRO_DUALINFEAS},
      {"at most 3, cost -1e-5", -kInf, 3, -1e-5, -1, {12}, 3, 0},
      {"at least 1, cost -1e-5", 1, kInf, -1e-5, -1, {}, 0, PRSLV_PRO_DUALINFEAS},
      {"at most 3, cost 0", -kInf, 3, 0, -1, {12}, 3, 0},
      {"ranged, cost 0", 1, 3, 0, -1, {11}, 1, 0},
      {"ranged, cost -2", 1, 3, -2, -1, {12}, 3, 0},
      {"crossed by 2 tolx", 1 + 2e-6, 1, 1, KVR_BK_RA, {}, 0, PRSLV_PRO_PRIMINFEAS},
      {"crossed by tolx / 2", 1 + 5e-7, 1, 1, KVR_BK_RA, {11}, 1 + 5e-7, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Lp lp(1, 2);
    lp.at(0, 1) = 1;
    lp.row(0, 0, 1);
    lp.col(0, c.lo, c.up), lp.col(1, 0, 1);
    if (c.key >= 0) lp.bkx[0] = c.key;
    lp.cx = {c.cost, 1};
    prtest::Env env;
    prtest::Passes p(env, lp);
    ASSERT_EQ(p.emptyvars(), 0);
    EXPECT_EQ(p.kinds(), c.kinds);
    EXPECT_EQ(p.w.stats.prosta, c.prosta);
    if (c.prosta == PRSLV_PRO_DUALINFEAS) {
      EXPECT_EQ(p.ks.sol.solsta, KVR_SOL_STA_DUAL_INFEAS_CER);
      EXPECT_EQ(p.ks.xx[0], c.cost > 0 ? -1 : 1);
      EXPECT_EQ(prtest::joined(prtest::ray_faults(lp, p.ks.general().xx)), "");
    } else if (c.prosta == PRSLV_PRO_PRIMINFEAS) {
      EXPECT_EQ(p.ks.sol.solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
      EXPECT_EQ(p.w.lp.bkx[0], KVR_BK_RA);
      EXPECT_EQ(prtest::joined(prtest::farkas_faults(lp, p.ks.general())), "");
    } else {
      EXPECT_EQ(p.w.lp.bkx[0], KVR_BK_FX);
      EXPECT_EQ(p.w.lp.blx[0], c.value);
      EXPECT_EQ(prtest::joined(p.w.faults()), "");
    }
  }
}

// A member of a cone is never settled here, whatever its cost.
TEST(CheckproEmptyVars, ConeMembersAreSkipped) {
  Lp lp(0, 1);
  lp.col(0, -kInf, kInf);
  lp.cx = {5};
  prtest::Env env;
  prtest::Passes p(env, lp);
  p.w.islinear[0] = 0;
  ASSERT_EQ(p.emptyvars(), 0);
  EXPECT_EQ(p.kinds(), std::vector<int32_t>{});
  EXPECT_EQ(p.w.stats.prosta, 0);
}

// Rows holding column singletons get the column-singleton checks once each,
// however many singletons they hold.
TEST(CheckproSingletonVars, EachRowOnce) {
  Lp lp(3, 5);
  // Row 0: three singletons (x0, x1, x2) and x3; row 1: x3 and the
  // singleton x4; row 2: x3 alone with others' rows.
  lp.at(0, 0) = lp.at(0, 1) = lp.at(0, 2) = lp.at(0, 3) = 1;
  lp.at(1, 3) = 1, lp.at(1, 4) = -1;
  lp.at(2, 3) = 2;
  lp.row(0, -kInf, 10), lp.row(1, -kInf, 3), lp.row(2, -kInf, 8);
  for (int j = 0; j < 5; ++j) lp.col(j, 0, 4), lp.cx[j] = j % 2 ? 1 : -1;
  prtest::Env env;
  prtest::Passes p(env, lp);
  ASSERT_EQ(p.singletonvars(), 0);
  EXPECT_EQ(p.w.stats.slotcount[PRSLV_SLOT_COLSINGLETONS], 2);
  EXPECT_EQ(p.w.stats.slotcount[PRSLV_SLOT_SINGLETONVARS], 1);
  EXPECT_EQ(prtest::joined(p.w.faults()), "");
  EXPECT_EQ(prtest::roundtrip_faults(p.w, lp), "");
}

// ---- The check loop ----

struct Hook {
  std::vector<int32_t> events;
  int32_t answer = 0;
  prslv_queue *requeue = nullptr;  // puts row 0 back on the work set each turn
  static int32_t fn(void *h, int32_t event, prslv_stats *) {
    auto *self = static_cast<Hook *>(h);
    self->events.push_back(event);
    if (self->requeue) prslv_queuecon(self->requeue, 0);
    return self->answer;
  }
};

// min x0 + x1 with x0 + x1 >= 2 and x0 - x1 <= 1 on [0, 3]^2.
Lp turnlp() {
  Lp lp(2, 2);
  lp.at(0, 0) = lp.at(0, 1) = 1, lp.at(1, 0) = 1, lp.at(1, 1) = -1;
  lp.row(0, 2, kInf), lp.row(1, -kInf, 1);
  lp.col(0, 0, 3), lp.col(1, 0, 3);
  lp.cx = {1, 1};
  return lp;
}

TEST(CheckproCheckProblem, TurnsHookAndEnd) {
  {
    // A status on entry: no pass runs, the phase still opens and closes.
    prtest::Env env;
    prtest::Passes p(env, turnlp());
    p.w.param.loglevel = 2;
    p.w.stats.prosta = PRSLV_PRO_PRIMINFEAS;
    Hook h;
    ASSERT_EQ(p.checkproblem(&h, Hook::fn), 0);
    EXPECT_EQ(p.w.stats.slotcount[PRSLV_SLOT_CONLIST], 0);
    EXPECT_EQ(h.events, std::vector<int32_t>{});
    EXPECT_NE(env.printed.find("--- BEGIN Check problem"), std::string::npos);
    EXPECT_NE(env.printed.find("--- END Check problem [0]"), std::string::npos);
  }
  {
    // Every row removed before the loop: nothing turns.
    prtest::Env env;
    Lp lp(1, 1);
    lp.col(0, 0, 1);
    prtest::Passes p(env, lp);
    ASSERT_EQ(p.checkproblem(), 0);
    EXPECT_EQ(p.w.stats.slotcount[PRSLV_SLOT_CONLIST], 1);
    EXPECT_EQ(p.w.stats.slotcount[PRSLV_SLOT_SINGLETONVARS], 0);
  }
  {
    // A nonzero answer at event 35 ends the loop with it.
    prtest::Env env;
    prtest::Passes p(env, turnlp());
    Hook h;
    h.answer = 7;
    EXPECT_EQ(p.checkproblem(&h, Hook::fn), 7);
    EXPECT_EQ(h.events, std::vector<int32_t>{PRSLV_EVENT_PROGRESS});
  }
  {
    // A loop that never runs out of work stops after 2 (m + n) + 100 turns.
    prtest::Env env;
    prtest::Passes p(env, turnlp());
    p.w.param.loglevel = 2;
    p.w.param.lindepuse = 0;  // its own hook events would add to the count
    Hook h;
    h.requeue = &p.w.queue;
    EXPECT_EQ(p.checkproblem(&h, Hook::fn), 0);
    EXPECT_EQ(h.events.size(), size_t(2 * (2 + 2) + 100));
    EXPECT_NE(env.printed.find("Check problem stopped after 108 turns"), std::string::npos);
  }
}

// Turn by turn (the hook sees every end of a turn) the bookkeeping stays
// equal to a recount, and the reduced problem postsolves to an optimum.
TEST(CheckproCheckProblem, InvariantsAfterEveryTurn) {
  std::mt19937 rng(11);
  int reduced = 0;
  for (int round = 0; round < 500; ++round) {
    SCOPED_TRACE(round);
    const Lp lp = prtest::random_lp(rng, 5, 6);
    prtest::Env env;
    prtest::Passes p(env, lp);
    struct Check {
      prtest::Passes *p;
      static int32_t fn(void *h, int32_t, prslv_stats *) {
        auto *c = static_cast<Check *>(h);
        EXPECT_EQ(prtest::joined(c->p->w.faults()), "");
        return 0;
      }
    } check{&p};
    // Crossed ranged variables are the driver's to find first.
    bool crossed = false;
    for (int32_t j = 0; j < lp.n; ++j) crossed |= lp.bkx[j] == KVR_BK_RA && lp.blx[j] > lp.bux[j];
    if (crossed) continue;
    ASSERT_EQ(p.batches(), 0);
    ASSERT_EQ(p.checkproblem(&check, Check::fn), 0);
    EXPECT_EQ(prtest::joined(p.w.faults()), "");
    if (p.w.stats.prosta) continue;
    ASSERT_EQ(p.emptyvars(), 0);
    EXPECT_EQ(prtest::joined(p.w.faults()), "");
    if (p.w.stats.prosta) continue;
    reduced += p.w.ctx->stknum > 0;
    EXPECT_EQ(prtest::roundtrip_faults(p.w, lp), "");
    if (HasFailure()) return;
  }
  EXPECT_GT(reduced, 50);
}

}  // namespace checkpro_test
