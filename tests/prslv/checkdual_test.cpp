// The dominated-variable pass, the relaxation of implied bounds and the
// reductions they make (relaxed bounds, forcing variables), each checked by
// a brute-force solve: the postsolved optimum of the reduced problem must be
// optimal for the problem as posed.
#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "optimize/afcoco.h"
#include "presolve/cones.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/passes.h"
#include "presolve/run.h"
#include "presolve/whole.h"
#include "presolve/working.h"
#include "prslv/checkcon.h"
#include "prslv/checkpro.h"
#include "prslv/postsolv.h"
#include "prslv/prlog.h"
#include "prslv/prslvstk.h"
#include "prslv/reduce.h"
#include "prslv/unreduce.h"

namespace checkdual_test {

using prtest::kInf;
using prtest::Lp;
using prtest::LpSol;
using prtest::describe;
using prtest::has;

// Stands for a missing bound in the brute-force solves, beyond the wide
// bounds of the problems.
constexpr double kBig = 1e7;

// Problems shaped for the dual reasoning: inequality rows whose keys sign
// their duals, columns in two or three rows with costs often zero (forcing
// variables) or of one sign (dominated columns), column singletons that
// bound their row's dual, bounds that the rows imply, and now and then a
// wide bound.
Lp dual_lp(std::mt19937 &rng) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const double coefs[] = {-2, -1, 1, 2};
  const int m = pick(1, 4), n = pick(2, 6);
  Lp lp(m, n);
  for (int j = 0; j < n; ++j) {
    const int rows = pick(0, 3) == 0 ? 1 : pick(2, 3);
    for (int t = 0; t < rows; ++t) lp.at(pick(0, m - 1), j) = coefs[pick(0, 3)];
    const double l = pick(-1, 1);
    switch (pick(0, 7)) {
      case 0: lp.col(j, -kInf, kInf); break;
      case 1: lp.col(j, -kInf, pick(0, 1) ? 50 : l); break;
      case 2: lp.col(j, l, l + pick(1, 4)); break;
      case 3: lp.col(j, pick(0, 1) ? -50 : -5, kInf); break;
      default: lp.col(j, l, kInf); break;
    }
    lp.cx[j] = pick(0, 2) == 0 ? 0 : pick(-3, 3);
  }
  for (int i = 0; i < m; ++i) {
    const double b = pick(-3, 3);
    switch (pick(0, 7)) {
      case 0: lp.row(i, b, b); break;
      case 1: lp.row(i, b - pick(1, 4), b); break;
      case 2: case 3: case 4: lp.row(i, -kInf, b); break;
      default: lp.row(i, b, kInf); break;
    }
    if (pick(0, 4) == 0) lp.cc[i] = pick(-1, 1);
  }
  return lp;
}

// The problem as text, for a failure message.
void plain(prslv_param *) {}
void keepprimal(prslv_param *p) { p->keepprimal = 1; }
void keepdual(prslv_param *p) { p->keepdual = 1; }
void updateprimal(prslv_param *p) { p->updateprimal = 1; }
void updatedual(prslv_param *p) { p->updatedual = 1; }
void keepall(prslv_param *p) {
  p->keepprimal = p->keepdual = p->updateprimal = p->updatedual = 1;
  p->basisstatus = 1;
}

// Generated problems through the whole presolve, under each of the flags
// that guard or update a kept solution: every run round-trips, and the
// problems exercise the new reductions.
TEST(CheckDualRoundTrip, GeneratedProblems) {
  struct Flags {
    const char *name;
    void (*setup)(prslv_param *);
    bool kept;
  } flags[] = {{"plain", plain, false},           {"keepprimal", keepprimal, true},
               {"keepdual", keepdual, true},      {"updateprimal", updateprimal, true},
               {"updatedual", updatedual, true},  {"all kept and updated", keepall, true}};
  std::map<int32_t, int> seen;
  for (const Flags &fl : flags) {
    std::mt19937 rng(81);
    // Twice the rounds without flags: the eliminator takes many of these
    // problems before the passes whose kinds are counted below.
    const int rounds = fl.kept ? 800 : 1600;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(std::string(fl.name) + " round " + std::to_string(round));
      const Lp lp = dual_lp(rng);
      std::vector<int32_t> k;
      const std::string f = prtest::runfaults(lp, fl.setup, fl.kept, &k, kBig);
      ASSERT_EQ(f, "") << describe(lp) << "kinds:" << [&] {
        std::string t;
        for (int32_t x : k) t += " " + std::to_string(x);
        return t;
      }();
      if (!fl.kept) {
        for (int32_t kind : k) seen[kind] += 1;
      }
    }
  }
  // Relaxed bounds are rarer: most implied bounds are small lower bounds,
  // which stay.
  for (int32_t kind : {23, 11, 12}) EXPECT_GE(seen[kind], 10) << kind;
  for (int32_t kind : {13, 14}) EXPECT_GE(seen[kind], 3) << kind;
}

}  // namespace checkdual_test

namespace checkdual_test {

// Ranged x0 with x0 + x1 in [rl, ru], x1 in [0, 1]: "Simple relax" drops
// what the row implies, one bound at most (the larger in magnitude), and
// never leaves one small and one huge bound.
TEST(CheckconSimpleRelax, DropsImpliedBoundsByMagnitude) {
  struct Case {
    const char *name;
    double rl, ru, l, u;
    std::vector<int32_t> kinds;
    int32_t key;
  } cases[] = {
      {"lower implied, upper huge: kept", 5, kInf, 0, 1e9, {}, KVR_BK_RA},
      {"lower implied", 5, kInf, 0, 50, {13}, KVR_BK_UP},
      {"upper implied, lower small", -kInf, 3, 0, 1e9, {14}, KVR_BK_LO},
      {"both implied: the larger goes", 1, 2, -2, 3, {14}, KVR_BK_LO},
      {"both implied, equal magnitude: the lower goes", 1, 2, -3, 3, {13}, KVR_BK_UP},
      {"nothing implied", 0, kInf, 0, 5, {}, KVR_BK_RA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Lp lp(1, 2);
    lp.at(0, 0) = 1, lp.at(0, 1) = 1;
    lp.row(0, c.rl, c.ru);
    lp.col(0, c.l, c.u), lp.col(1, 0, 1);
    prtest::Env env;
    prtest::Passes p(env, lp);
    ASSERT_EQ(p.batches(), 0);
    ASSERT_EQ(checkcon_simplerelax(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work, p.arow),
              0);
    EXPECT_EQ(p.kinds(), c.kinds);
    EXPECT_EQ(p.w.ctx->bkx[0], c.key);
    EXPECT_EQ(prtest::joined(prtest::invariant_faults(p.w.ctx, &p.w.work, &p.w.stats)), "");
    EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9, nullptr, kBig), "");
  }
}

// x0 in [0, 5] with x0 + x1 >= 0 (x1 in [0, 1]): nothing is implied until
// x1 is fixed at 0; the pass that found nothing before looks again after
// that reduction and drops x0's lower bound.
TEST(CheckconSimpleRelax, LooksAgainAfterAReduction) {
  Lp lp(1, 2);
  lp.at(0, 0) = 1, lp.at(0, 1) = 1;
  lp.row(0, 0, kInf);
  lp.col(0, 0, 5), lp.col(1, 0, 1);
  prtest::Env env;
  prtest::Passes p(env, lp);
  ASSERT_EQ(p.batches(), 0);
  auto relax = [&] {
    return checkcon_simplerelax(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work, p.arow);
  };
  ASSERT_EQ(relax(), 0);
  ASSERT_EQ(relax(), 0);
  EXPECT_EQ(p.kinds(), std::vector<int32_t>{});
  const spmat *a = p.w.ctx->acol;
  const int32_t len = int32_t(a->ptre[1] - a->ptrb[1]);
  ASSERT_EQ(prlog_fixvar(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work, 12, 1, len,
                         a->sub + a->ptrb[1], a->val + a->ptrb[1], 1, 0),
            0);
  const size_t fixed = p.kinds().size();
  ASSERT_EQ(relax(), 0);
  const std::vector<int32_t> kinds = p.kinds();
  ASSERT_EQ(kinds.size(), fixed + 1);
  EXPECT_EQ(kinds.back(), 13);
  EXPECT_EQ(p.w.ctx->bkx[0], KVR_BK_UP);
  EXPECT_EQ(prtest::joined(prtest::invariant_faults(p.w.ctx, &p.w.work, &p.w.stats)), "");
  EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9, nullptr, kBig), "");
}

// x0 >= l with x0 + x1 >= 0 and x0 + x2 <= 10 (x1, x2 in [0, 1]): the
// first row implies x0 >= -1; the second stage of "Relaxing" drops a lone
// lower bound only when it is huge.
TEST(CheckconRelaxBounds, SecondStageDropsHugeLoneBounds) {
  for (const double l : {-5e6, -5e5}) {
    SCOPED_TRACE(l);
    Lp lp(2, 3);
    lp.at(0, 0) = 1, lp.at(0, 1) = 1, lp.at(1, 0) = 1, lp.at(1, 2) = 1;
    lp.row(0, 0, kInf), lp.row(1, -kInf, 10);
    lp.col(0, l, kInf), lp.col(1, 0, 1), lp.col(2, 0, 1);
    lp.cx = {1, 1, -1};
    prtest::Env env;
    prtest::Passes p(env, lp);
    ASSERT_EQ(p.batches(), 0);
    for (const int32_t second : {0, 1}) {
      int32_t count = -1;
      ASSERT_EQ(checkcon_relaxbounds(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work,
                                     p.arow, second, &count, p.stk),
                0);
      const bool dropped = second && l == -5e6;
      EXPECT_EQ(p.w.ctx->bkx[0], dropped ? KVR_BK_FR : KVR_BK_LO) << second;
      EXPECT_EQ(count, dropped ? 1 : 0) << second;
    }
    EXPECT_EQ(prtest::joined(prtest::invariant_faults(p.w.ctx, &p.w.work, &p.w.stats)), "");
    EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9, nullptr, kBig), "");
  }
}

// "Relaxing" on an inequality row x0 + x1 + x2 (x1, x2 in [0, 1]) that
// implies the one bound of x0, a column singleton: the row is fixed at the
// side the singleton's dual c0 picks, and x0 is substituted out.
TEST(CheckconRelaxBounds, ImpliedFreeColumnSingletons) {
  struct Case {
    const char *name;
    double rl, ru, l, u, c0;
    std::vector<int32_t> kinds;
  } cases[] = {
      {"lower row, x0 >= -10", 2, kInf, -10, kInf, 1, {9, 8}},
      {"upper row, x0 <= 10", -kInf, 2, -kInf, 10, -1, {10, 8}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Lp lp(2, 3);
    lp.at(0, 0) = 1, lp.at(0, 1) = 1, lp.at(0, 2) = 1, lp.at(1, 1) = 1, lp.at(1, 2) = -1;
    lp.row(0, c.rl, c.ru), lp.row(1, -1, 1);
    lp.col(0, c.l, c.u), lp.col(1, 0, 1), lp.col(2, 0, 1);
    lp.cx = {c.c0, 2, 1};
    prtest::Env env;
    prtest::Passes p(env, lp);
    ASSERT_EQ(p.batches(), 0);
    int32_t count = 0;
    ASSERT_EQ(checkcon_relaxbounds(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work, p.arow,
                                   0, &count, p.stk),
              0);
    EXPECT_EQ(p.kinds(), c.kinds);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(prtest::joined(prtest::invariant_faults(p.w.ctx, &p.w.work, &p.w.stats)), "");
    EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9, nullptr, kBig), "");
  }
}

// The reduction itself: the keys it leaves, the kinds it records, the
// counts, the dual gate of a kept solution, and the basis undo that puts a
// superbasic variable on the restored bound back at it.
TEST(PrlogRelaxVarBounds, KeysKindsGateAndBasisUndo) {
  struct Case {
    const char *name;
    double l, u;
    int32_t rellow, relupr;
    double slx;
    int32_t key, kind;
  } cases[] = {
      {"ranged, lower", 0, 4, 1, 0, 0, KVR_BK_UP, 13},
      {"ranged, upper", 0, 4, 0, 1, 0, KVR_BK_LO, 14},
      {"ranged, both", 0, 4, 1, 1, 0, KVR_BK_FR, 15},
      {"lower only", 0, kInf, 1, 0, 0, KVR_BK_FR, 13},
      {"upper only", -kInf, 4, 0, 1, 0, KVR_BK_FR, 14},
      {"kept multiplier 2e-6 blocks", 0, 4, 1, 1, 2e-6, KVR_BK_RA, 0},
      {"kept multiplier 5e-7 does not", 0, 4, 1, 1, 5e-7, KVR_BK_FR, 15},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Lp lp(1, 2);
    lp.at(0, 0) = 1, lp.at(0, 1) = 1;
    lp.row(0, -kInf, 10);
    lp.col(0, c.l, c.u), lp.col(1, 0, kInf);
    prtest::Env env;
    prtest::Passes p(env, lp);
    ASSERT_EQ(p.batches(), 0);
    p.w.param.keepdual = 1;
    p.ks.slx[0] = c.slx;
    int32_t blocked = -1;
    ASSERT_EQ(prlog_relaxvarbounds(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work, 0, 1,
                                   p.w.acol->sub, p.w.acol->val, c.rellow, c.relupr, &blocked),
              0);
    EXPECT_EQ(blocked, c.kind == 0);
    EXPECT_EQ(p.w.ctx->bkx[0], c.key);
    EXPECT_EQ(p.kinds(), c.kind ? std::vector<int32_t>{c.kind} : std::vector<int32_t>{});
    const int32_t counts[3] = {p.w.stats.numrellow, p.w.stats.numrelupr, p.w.stats.numrelra};
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(counts[k], c.kind == 13 + k) << k;
    EXPECT_EQ(prtest::joined(prtest::invariant_faults(p.w.ctx, &p.w.work, &p.w.stats)), "");
    if (c.kind == 0) continue;
    // The basis undo: superbasic at the restored lower bound becomes at
    // lower, one strictly inside stays.
    for (const double x : {c.l, c.l + 0.5}) {
      LpSol s;
      s.skc = {KVR_SK_BAS}, s.skx = {KVR_SK_SUPBAS, KVR_SK_LOW};
      s.xc = {x}, s.xx = {x, 0}, s.y = {0}, s.slc = {0}, s.suc = {0}, s.slx = {0, 0},
      s.sux = {0, 0};
      ASSERT_EQ(prtest::postsolvebasis(p.w, s, KVR_SOL_STA_OPTIMAL), 0);
      const bool lowerback = c.kind != 14 && x == c.l;
      EXPECT_EQ(s.skx[0], lowerback ? KVR_SK_LOW : KVR_SK_SUPBAS) << x;
      EXPECT_EQ(p.w.ctx->bkx[0], c.key);  // the working problem is untouched
    }
  }
}

}  // namespace checkdual_test

namespace checkdual_test {

// Runs the dominated-variable pass alone on lp after the first batches.
struct DualRun {
  DualRun(const Lp &lp) : p(env, lp) {
    EXPECT_EQ(p.batches(), 0);
    EXPECT_EQ(checkpro_checkdual(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work, p.arow,
                                 p.stk),
              0);
  }
  prtest::Env env;
  prtest::Passes p;
};

// x0 >= 0 with cost c in the rows 0.5 x0 + x1 >= 1 and 0.5 x0 + x2 >= 1
// (x1, x2 >= 0 of cost 1): the rows' keys bound their duals below by 0, so
// the largest reduced cost of x0 is c. Within dtol (1e-6) of zero it is a
// forcing variable only when also within dtol * min |a| = 5e-7.
TEST(CheckproCheckDual, ForcingVariableNeedsItsCoefficients) {
  for (const double c : {4e-7, 9e-7}) {
    SCOPED_TRACE(c);
    Lp lp(2, 3);
    lp.at(0, 0) = 0.5, lp.at(1, 0) = 0.5, lp.at(0, 1) = 1, lp.at(1, 2) = 1;
    lp.row(0, 1, kInf), lp.row(1, 1, kInf);
    lp.col(0, 0, kInf), lp.col(1, 0, kInf), lp.col(2, 0, kInf);
    lp.cx = {c, 1, 1};
    DualRun d(lp);
    EXPECT_EQ(has(d.p.kinds(), 23), c < 5e-7);
    EXPECT_EQ(d.p.w.stats.numforcevar, c < 5e-7 ? 1 : 0);
    EXPECT_EQ(prtest::joined(prtest::invariant_faults(d.p.w.ctx, &d.p.w.work, &d.p.w.stats)), "");
    // Postsolve moves x0 off its bound until the removed rows hold; the
    // reduced cost taken as zero is off by c.
    EXPECT_EQ(prtest::roundtrip_faults(d.p.w, lp, 1e-5, nullptr, kBig), "");
  }
}

// x0 free of cost 2 in x0 + x1 >= 1 and x0 + x2 >= 1, x1, x2 >= 0 of cost
// 1: the singletons bound the rows' duals by 1 from above, so the smallest
// reduced cost of x0 is 0: a forcing variable whose rows are first fixed at
// their lower bounds, then removed with the singletons' costs moved into the
// constant (2 in all, the optimum).
TEST(CheckproCheckDual, ForcingVariableBoundedBySingletons) {
  Lp lp(2, 3);
  lp.at(0, 0) = 1, lp.at(1, 0) = 1, lp.at(0, 1) = 1, lp.at(1, 2) = 1;
  lp.row(0, 1, kInf), lp.row(1, 1, kInf);
  lp.col(0, -kInf, kInf), lp.col(1, 0, kInf), lp.col(2, 0, kInf);
  lp.cx = {2, 1, 1};
  DualRun d(lp);
  const std::vector<int32_t> k = d.p.kinds();
  ASSERT_TRUE(has(k, 23));
  EXPECT_EQ(d.p.w.stats.numforcevarcon, 2);
  EXPECT_EQ(d.p.w.stats.numfreecon, 2);
  EXPECT_NEAR(d.p.w.ctx->cfix, 2.0, 1e-12);
  for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(d.p.w.ctx->bkx[j], KVR_BK_FX) << j;
  EXPECT_EQ(prtest::roundtrip_faults(d.p.w, lp, 1e-9, nullptr, kBig), "");
}

// min x1 + 5 x2 + s1 + 2 s2 with x1 + x2 + s1 >= 3, x1 + x2 + s2 >= 1, all
// >= 0: the singletons bound the duals by 1 and 2, so x2's reduced cost is
// at least 2.
Lp slack_lp() {
  Lp lp(2, 4);
  lp.at(0, 0) = 1, lp.at(0, 1) = 1, lp.at(0, 2) = 1;
  lp.at(1, 0) = 1, lp.at(1, 1) = 1, lp.at(1, 3) = 1;
  lp.row(0, 3, kInf), lp.row(1, 1, kInf);
  for (int j = 0; j < 4; ++j) lp.col(j, 0, kInf);
  lp.cx = {1, 5, 1, 2};
  return lp;
}

// x2 of the slack problem is fixed at 0 with the pass on; at 0 runs the
// pass is idle.
TEST(CheckproCheckDual, DominatedColumnAndPassLimit) {
  const Lp lp = slack_lp();
  for (const int32_t maxnumpass : {50, 0}) {
    SCOPED_TRACE(maxnumpass);
    prtest::Env env;
    prtest::Passes p(env, lp);
    p.w.param.maxnumpass = maxnumpass;
    ASSERT_EQ(p.batches(), 0);
    ASSERT_EQ(checkpro_checkdual(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work, p.arow,
                                 p.stk),
              0);
    if (maxnumpass == 0) {
      EXPECT_EQ(p.kinds(), std::vector<int32_t>{});
      EXPECT_EQ(p.w.stats.slotcount[PRSLV_SLOT_DOMVAR], 0);
      continue;
    }
    EXPECT_EQ(p.w.stats.slotcount[PRSLV_SLOT_DOMVAR], 1);
    EXPECT_EQ(p.w.ctx->bkx[1], KVR_BK_FX);
    EXPECT_EQ(p.w.ctx->blx[1], 0.0);
    EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9, nullptr, kBig), "");
  }
}

// x0 >= 0 of cost -1 in x0 - x1 >= 0 and x0 + x2 >= -3 (x1 in [0, 1], x2
// <= 0 of cost 0): the rows' keys bound the largest reduced cost of x0 by
// -1, so x0 can grow without end: a ray the original problem accepts.
TEST(CheckproCheckDual, DualInfeasibleVariable) {
  Lp lp(2, 3);
  lp.at(0, 0) = 1, lp.at(1, 0) = 1, lp.at(0, 1) = -1, lp.at(1, 2) = 1;
  lp.row(0, 0, kInf), lp.row(1, -3, kInf);
  lp.col(0, 0, kInf), lp.col(1, 0, 1), lp.col(2, -kInf, 0);
  lp.cx = {-1, 0, 0};
  DualRun d(lp);
  ASSERT_EQ(d.p.w.stats.prosta, PRSLV_PRO_DUALINFEAS);
  LpSol ray = d.p.ks.general();
  int32_t solsta = d.p.ks.sol.solsta, ps = d.p.ks.sol.prosta;
  EXPECT_EQ(solsta, KVR_SOL_STA_DUAL_INFEAS_CER);
  ASSERT_EQ(prtest::postsolve(d.p.w, ray, &solsta, &ps), 0);
  EXPECT_EQ(prtest::joined(prtest::ray_faults(lp, ray.xx, 1e-9)), "");
}

// The access of the reductions: a column leaves out its entries in free
// rows, a row those on fixed variables; without arrays only the count.
TEST(CheckproGetRowCol, SkipsRemovedEntries) {
  Lp lp(3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lp.at(i, j) = 1 + i + 3 * j;
  lp.row(0, 0, kInf), lp.row(1, -kInf, kInf), lp.row(2, 0, 1);
  lp.col(0, 0, 1), lp.col(1, 2, 2), lp.col(2, 0, kInf);
  prtest::Env env;
  prtest::Passes p(env, lp);
  ASSERT_EQ(p.batches(), 0);
  prslv_access acc{p.w.ctx->sys, p.w.work.connz, p.w.work.varnz, p.w.ctx->bkc, p.w.ctx->bkx,
                   p.w.acol, p.arow};
  int32_t count = -1, idx[3] = {-1, -1, -1};
  double val[3] = {0, 0, 0};
  checkpro_getrowcol(&acc, 0, 2, &count, idx, val);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::vector<int32_t>(idx, idx + 2), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(std::vector<double>(val, val + 2), (std::vector<double>{7, 9}));
  checkpro_getrowcol(&acc, 1, 2, &count, idx, val);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::vector<int32_t>(idx, idx + 2), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(std::vector<double>(val, val + 2), (std::vector<double>{3, 9}));
  double only[3] = {0, 0, 0};
  checkpro_getrowcol(&acc, 1, 0, &count, nullptr, only);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::vector<double>(only, only + 2), (std::vector<double>{1, 7}));
  checkpro_getrowcol(&acc, 0, 0, &count, nullptr, nullptr);
  EXPECT_EQ(count, 2);
}

}  // namespace checkdual_test

namespace checkdual_test {

// Row 0 an equality holding column singleton x0 (entry a, any bounds but
// free, as the callers pass), the other rows and columns random.
Lp eqsingleton_lp(std::mt19937 &rng, double *a) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const double coefs[] = {-2, -1, -0.5, 0.5, 1, 2};
  const int m = pick(1, 3), n = pick(2, 5);
  Lp lp(m, n);
  *a = coefs[pick(0, 5)];
  lp.at(0, 0) = *a;
  for (int j = 1; j < n; ++j)
    for (int i = 0; i < m; ++i)
      if (pick(0, 1)) lp.at(i, j) = coefs[pick(0, 5)];
  for (int j = 0; j < n; ++j) {
    const double l = pick(-2, 1);
    switch (pick(j == 0 ? 1 : 0, 4)) {
      case 0: lp.col(j, -kInf, kInf); break;
      case 1: lp.col(j, -kInf, l); break;
      case 2: lp.col(j, l, l + pick(1, 3)); break;
      default: lp.col(j, l, kInf); break;
    }
    lp.cx[j] = pick(-3, 3);
  }
  lp.row(0, pick(-2, 2), 0), lp.buc[0] = lp.blc[0], lp.bkc[0] = KVR_BK_FX;
  for (int i = 1; i < m; ++i) {
    const double b = pick(-3, 3);
    pick(0, 1) ? lp.row(i, b, kInf) : lp.row(i, -kInf, b);
  }
  lp.cc[0] = pick(-1, 1);
  return lp;
}

// The reduction's own round trip: the brute-force optimum of the reduced
// problem, postsolved, is optimal for the problem as posed, with a basis
// of m basic keys; a kept optimum carried through stays optimal.
TEST(PrlogEqColSingleton, RoundTrip) {
  std::mt19937 rng(29);
  int applied = 0;
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    double a;
    const Lp lp = eqsingleton_lp(rng, &a);
    for (const bool kept : {false, true}) {
      const prtest::BruteResult truth = prtest::brute_solve(lp);
      if (kept && truth.status != prtest::LpStatus::Optimal) continue;
      prtest::Env env;
      prtest::Passes p(env, lp);
      ASSERT_EQ(p.batches(), 0);
      if (kept) {
        p.w.param.updateprimal = p.w.param.updatedual = 1;
        const LpSol &t = truth.sol;
        p.ks.skc = t.skc, p.ks.skx = t.skx, p.ks.xc = t.xc, p.ks.xx = t.xx, p.ks.y = t.y;
        p.ks.slc = t.slc, p.ks.suc = t.suc, p.ks.slx = t.slx, p.ks.sux = t.sux;
      }
      ASSERT_EQ(prlog_eqcolsingleton("test", __LINE__, &p.w.param, p.w.ctx, &p.ks.sol,
                                     &p.w.stats, a, &p.w.work, 0, 0),
                0);
      ASSERT_EQ(p.kinds(), std::vector<int32_t>{29});
      applied += 1;
      EXPECT_EQ(prtest::joined(prtest::invariant_faults(p.w.ctx, &p.w.work, &p.w.stats)), "");
      if (kept) {
        EXPECT_EQ(prtest::joined(prtest::kkt_faults(prtest::current(p.w.ctx), p.ks.general(),
                                                    1e-9)),
                  "");
      }
      EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9), "");
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(applied, 500);
}

// The decline rule on |cx| against a tiny |a|, and the row 2 x0 + x1 = 4
// with x0 in [0, 3]: x1 gets [4 - 6, 4 - 0], the constant rises by
// (cx0 / 2 + cc) 4 and the row's cost becomes -cx0 / 2.
TEST(PrlogEqColSingleton, DeclineAndImage) {
  struct Case {
    double c, a;
    bool applied;
  } cases[] = {{5, 0.04, true}, {5, 0.004, false}, {0.3, 0.004, true}, {3, 2, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.a);
    Lp lp(1, 2);
    lp.at(0, 0) = c.a, lp.at(0, 1) = 1;
    lp.row(0, 4, 4);
    lp.col(0, 0, 3), lp.col(1, -kInf, kInf);
    lp.cx = {c.c, 1};
    lp.cc = {0.5};
    prtest::Env env;
    prtest::Passes p(env, lp);
    ASSERT_EQ(p.batches(), 0);
    ASSERT_EQ(prlog_eqcolsingleton("test", __LINE__, &p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats,
                                   c.a, &p.w.work, 0, 0),
              0);
    EXPECT_EQ(p.kinds().size(), c.applied ? 1u : 0u);
    if (!c.applied) continue;
    EXPECT_EQ(p.w.ctx->bkc[0], KVR_BK_RA);
    EXPECT_DOUBLE_EQ(p.w.ctx->blc[0], 4 - 3 * c.a);
    EXPECT_DOUBLE_EQ(p.w.ctx->buc[0], 4);
    EXPECT_DOUBLE_EQ(p.w.ctx->cfix, (c.c / c.a + 0.5) * 4);
    EXPECT_DOUBLE_EQ(p.w.ctx->cc[0], -c.c / c.a);
    EXPECT_EQ(p.w.ctx->bkx[0], KVR_BK_FX);
    EXPECT_EQ(p.w.work.connz[0], 1);
  }
}

}  // namespace checkdual_test

namespace checkdual_test {

// Each cone type is measured against its dual cone: the projection
// (point - resid) lies in the dual cone, -resid in the ACC's own cone, the
// two are orthogonal and dist is the norm of resid; a point already in the
// dual cone is at distance 0. A power ACC hands on its own exponents.
TEST(CheckproProjDualCone, MeasuresAgainstTheDualCone) {
  struct Case {
    uint32_t type;
    int64_t n;
    std::vector<double> par;
  } cases[] = {
      {AFCOCO_TYPE_QUAD, 4, {}},          {AFCOCO_TYPE_RQUAD, 4, {}},
      {AFCOCO_TYPE_PEXP, 3, {}},          {AFCOCO_TYPE_DEXP, 3, {}},
      {AFCOCO_TYPE_PPOW, 4, {0.3, 0.7}},  {AFCOCO_TYPE_DPOW, 4, {0.3, 0.7}},
      {AFCOCO_TYPE_PGM, 3, {}},           {AFCOCO_TYPE_DGM, 3, {}},
  };
  std::mt19937 rng(135);
  std::normal_distribution<double> g(0, 1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    prtest::Env env;
    prslv_ctx *ctx = prslv_create(env.sys, env.buf, env.buf2, env.menv, 0, int32_t(c.n));
    ASSERT_NE(ctx, nullptr);
    afcoco *acc = afcoco_create(env.sys, env.menv, c.n, 1, c.n);
    afcoco_par *par = c.par.empty() ? nullptr
                                    : afcoco_newpar(acc, int64_t(c.par.size()), c.par.data());
    afcoco_appendrange(acc, c.type, c.n, par, 0);
    ctx->afcoco = acc;
    for (int t = 0; t < 20; ++t) {
      std::vector<double> v(c.n), resid(c.n, 7.0), proj(c.n), neg(c.n);
      for (double &x : v) x = g(rng);
      double dist = -1, dot = 0, nrm = 0;
      ASSERT_EQ(checkpro_projdualcone(ctx, 0, v.data(), resid.data(), &dist), 0);
      for (int64_t k = 0; k < c.n; ++k) {
        proj[k] = v[k] - resid[k], neg[k] = -resid[k];
        dot += proj[k] * resid[k], nrm += resid[k] * resid[k];
      }
      EXPECT_TRUE(prtest::in_dualcone(c.type, proj, c.par, 1e-7)) << t;
      EXPECT_TRUE(prtest::in_cone(c.type, neg, c.par, 1e-7)) << t;
      EXPECT_NEAR(dot, 0, 1e-7) << t;
      EXPECT_NEAR(dist, std::sqrt(nrm), 1e-9) << t;
      // The projection is in the dual cone already.
      ASSERT_EQ(checkpro_projdualcone(ctx, 0, proj.data(), resid.data(), &dist), 0);
      EXPECT_NEAR(dist, 0, 1e-7) << t;
    }
    afcoco_free(&acc);
    prslv_free(&ctx);
  }
}

}  // namespace checkdual_test

namespace checkdual_test {

// The new passes one after the other on the generated problems, the
// bookkeeping recounted after each: the counts, activity bounds and
// per-key counts stay exact, and the problem reduced so far round-trips
// (or its certificate holds).
TEST(CheckDualRoundTrip, PassesKeepTheBookkeeping) {
  std::mt19937 rng(82);
  int decided = 0;
  for (int round = 0; round < 600; ++round) {
    SCOPED_TRACE(round);
    const Lp lp = dual_lp(rng);
    prtest::Env env;
    prtest::Passes p(env, lp);
    ASSERT_EQ(p.batches(), 0);
    prslv_param &pa = p.w.param;
    prslv_stats &st = p.w.stats;
    auto faults = [&] { return prtest::joined(prtest::invariant_faults(p.w.ctx, &p.w.work, &st)); };
    p.queueall();
    ASSERT_EQ(p.checkcons(), 0);
    if (st.prosta == 0) {
      ASSERT_EQ(checkpro_checkdual(&pa, p.w.ctx, &p.ks.sol, &st, &p.w.work, p.arow, p.stk), 0);
      ASSERT_EQ(faults(), "") << "after the dominated-variable pass";
    }
    if (st.prosta == 0) {
      int32_t count = 0;
      ASSERT_EQ(checkcon_relaxbounds(&pa, p.w.ctx, &p.ks.sol, &st, &p.w.work, p.arow, 1, &count,
                                     p.stk),
                0);
      ASSERT_EQ(faults(), "") << "after relaxing";
    }
    if (st.prosta == 0) {
      ASSERT_EQ(checkcon_simplerelax(&pa, p.w.ctx, &p.ks.sol, &st, &p.w.work, p.arow), 0);
      ASSERT_EQ(faults(), "") << "after the simple relax";
    }
    if (st.prosta == PRSLV_PRO_DUALINFEAS || st.prosta == PRSLV_PRO_PRIMINFEAS) {
      decided += 1;
      LpSol cert = p.ks.general();
      int32_t solsta = p.ks.sol.solsta, ps = p.ks.sol.prosta;
      ASSERT_EQ(prtest::postsolve(p.w, cert, &solsta, &ps), 0);
      EXPECT_EQ(prtest::joined(st.prosta == PRSLV_PRO_PRIMINFEAS
                                   ? prtest::farkas_faults(lp, cert, 1e-9)
                                   : prtest::ray_faults(lp, cert.xx, 1e-9)),
                "");
    } else {
      ASSERT_EQ(st.prosta, 0);
      EXPECT_EQ(prtest::roundtrip_faults(p.w, lp, 1e-9, nullptr, kBig), "");
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(decided, 10);
}

}  // namespace checkdual_test

namespace checkdual_test {

// With keepprimal the dominated x2 of the slack problem above is fixed at
// 0 only when the kept value already sits there (within tolx).
TEST(CheckproCheckDual, KeptPrimalGuardsTheFixing) {
  const Lp lp = slack_lp();
  for (const double x2 : {0.0, 5e-7, 1.0}) {
    SCOPED_TRACE(x2);
    prtest::Env env;
    prtest::Passes p(env, lp);
    p.w.param.keepprimal = 1;
    p.ks.xx = {3 - x2, x2, 0, 0};
    ASSERT_EQ(p.batches(), 0);
    ASSERT_EQ(checkpro_checkdual(&p.w.param, p.w.ctx, &p.ks.sol, &p.w.stats, &p.w.work, p.arow,
                                 p.stk),
              0);
    EXPECT_EQ(p.w.ctx->bkx[1] == KVR_BK_FX, x2 <= p.w.param.tolx);
  }
}

}  // namespace checkdual_test
