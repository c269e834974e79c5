#include "prslv/reduce.h"

#include <gtest/gtest.h>
#include <kovra.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cpub/stkbuf.h"
#include "cpub/systime.h"
#include "presolve/env.h"
#include "presolve/lp.h"
#include "presolve/run.h"
#include "presolve/working.h"
#include "prslv/prslvstk.h"
#include "prslv/unreduce.h"

namespace reduce_test {

using prtest::kInf;
using prtest::Lp;
using prtest::LpSol;

// Not named presolve: prtest::presolve would be found by argument lookup in
// a unity unit that includes whole.h.
int32_t runpresolve(prtest::Working &w, prtest::KeptSol &ks, prslv_progressfn cb = nullptr,
                    void *handle = nullptr) {
  return reduce_presolve(&w.param, w.ctx, &ks.sol, &w.stats, handle, cb, nullptr, nullptr,
                         nullptr, nullptr);
}

// A reduced problem's optimal basic solution, postsolved, must be optimal
// for the problem as posed; a certificate must prove what it claims.
void checkrun(const Lp &org, int32_t presolveuse) {
  prtest::Env env;
  prtest::Working w(env, org);
  w.param.presolveuse = presolveuse;
  prtest::KeptSol ks(org.m, org.n);
  ASSERT_EQ(runpresolve(w, ks), 0);
  const prtest::BruteResult truth = prtest::brute_solve(org);
  const int32_t prosta = w.stats.prosta;
  if (prosta == PRSLV_PRO_PRIMINFEAS) {
    EXPECT_EQ(truth.status, prtest::LpStatus::Infeasible);
    LpSol cert = ks.general();
    int32_t solsta = ks.sol.solsta, ps = ks.sol.prosta;
    EXPECT_EQ(solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
    ASSERT_EQ(prtest::postsolve(w, cert, &solsta, &ps), 0);
    EXPECT_EQ(prtest::joined(prtest::farkas_faults(org, cert)), "");
    return;
  }
  if (prosta == PRSLV_PRO_DUALINFEAS) {
    EXPECT_NE(truth.status, prtest::LpStatus::Optimal);
    LpSol ray = ks.general();
    int32_t solsta = ks.sol.solsta, ps = ks.sol.prosta;
    EXPECT_EQ(solsta, KVR_SOL_STA_DUAL_INFEAS_CER);
    ASSERT_EQ(prtest::postsolve(w, ray, &solsta, &ps), 0);
    EXPECT_EQ(prtest::joined(prtest::ray_faults(org, ray.xx)), "");
    return;
  }
  LpSol sol;
  if (prosta == PRSLV_PRO_PRIMDUALFEAS) {
    EXPECT_EQ(ks.sol.solsta, KVR_SOL_STA_OPTIMAL);
    sol = ks.general();
  } else {
    ASSERT_EQ(prosta, 0);
    const prtest::BruteResult red = prtest::brute_solve(prtest::reduced(w.ctx));
    ASSERT_EQ(red.status, truth.status);
    if (red.status != prtest::LpStatus::Optimal) return;
    EXPECT_NEAR(red.obj, truth.obj, 1e-7);
    sol = red.sol;
  }
  LpSol basis = sol;
  int32_t solsta = KVR_SOL_STA_OPTIMAL, ps = KVR_PRO_STA_PRIM_AND_DUAL_FEAS;
  ASSERT_EQ(prtest::postsolve(w, sol, &solsta, &ps), 0);
  EXPECT_EQ(prtest::joined(prtest::kkt_faults(org, sol)), "");
  if (truth.status == prtest::LpStatus::Optimal) {
    EXPECT_NEAR(org.primalobj(sol.xx), truth.obj, 1e-7);
  }
  if (prosta == 0) {
    // A basis of the reduced problem becomes one of the problem as posed.
    ASSERT_EQ(prtest::postsolvebasis(w, basis, KVR_SOL_STA_OPTIMAL), 0);
    int32_t nbasic = 0;
    for (int32_t k : basis.skc) nbasic += k == KVR_SK_BAS;
    for (int32_t k : basis.skx) nbasic += k == KVR_SK_BAS;
    EXPECT_EQ(nbasic, org.m);
  }
  unreduce_release(&w.param, w.ctx);
  EXPECT_EQ(w.lp.bkc, org.bkc);
  EXPECT_EQ(w.lp.blc, org.blc);
  EXPECT_EQ(w.lp.cx, org.cx);
  EXPECT_EQ(w.lp.bux, org.bux);
  EXPECT_EQ(w.ctx->cfix, org.cfix);
}

TEST(ReduceDriver, RandomProblemsPostsolveToOptimality) {
  std::mt19937 rng(41);
  for (int round = 0; round < 400; ++round) {
    const Lp lp = prtest::random_lp(rng, 4, 5);
    for (int32_t use : {1, 0}) {
      SCOPED_TRACE("round " + std::to_string(round) + " presolveuse " + std::to_string(use));
      checkrun(lp, use);
      if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
  }
}


// Presolve with the optimum t kept through it: false when presolve decided
// the problem (and wrote its own solution), else checks that t, as the
// reductions updated it, is optimal for the reduced problem.
bool keptstaysoptimal(prtest::Working &w, const LpSol &t) {
  prtest::KeptSol ks(w.lp.m, w.lp.n, true, false);
  ks.skc = t.skc, ks.skx = t.skx, ks.xc = t.xc, ks.xx = t.xx, ks.y = t.y;
  ks.slc = t.slc, ks.suc = t.suc, ks.slx = t.slx, ks.sux = t.sux;
  EXPECT_EQ(runpresolve(w, ks), 0);
  if (w.stats.prosta) return false;
  EXPECT_EQ(prtest::joined(prtest::kkt_faults(prtest::reduced(w.ctx), ks.general())), "");
  return true;
}

// A small problem shaped for the row checks: columns that are empty, column
// singletons (some with the cost of their row's slack) or in two rows;
// forcing rows (a side at the activity's extreme), equalities (doubleton
// equations among them) and other rows; simple exact data.
Lp structured_lp(std::mt19937 &rng) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const double coefs[] = {-2, -1, -0.5, 0.5, 1, 2};
  const int m = pick(1, 4), n = pick(2, 6);
  Lp lp(m, n);
  for (int j = 0; j < n; ++j) {
    const int rows = pick(0, 19) < 3 ? 0 : pick(0, 1) ? 1 : 2;
    for (int t = 0; t < rows; ++t) lp.at(pick(0, m - 1), j) = coefs[pick(0, 5)];
    const double l = pick(-2, 2);
    switch (pick(0, 5)) {
      case 0: lp.col(j, l, kInf); break;
      case 1: lp.col(j, -kInf, l); break;
      case 2: lp.col(j, -kInf, kInf); break;
      default: lp.col(j, l, l + pick(1, 3)); break;
    }
    lp.cx[j] = pick(-3, 3);
  }
  for (int i = 0; i < m; ++i) {
    if (pick(0, 2) == 0) lp.cc[i] = pick(-1, 1);
    // The activity's extremes over the variables' bounds.
    double lo = 0, up = 0;
    bool hl = true, hu = true;
    for (int j = 0; j < n; ++j) {
      const double a = lp.at(i, j);
      if (a == 0) continue;
      const bool l = prtest::haslo(lp.bkx[j]), u = prtest::hasup(lp.bkx[j]);
      if (a > 0 ? l : u) lo += a * (a > 0 ? lp.blx[j] : lp.bux[j]); else hl = false;
      if (a > 0 ? u : l) up += a * (a > 0 ? lp.bux[j] : lp.blx[j]); else hu = false;
    }
    const double b = pick(-3, 3);
    switch (pick(0, 5)) {
      case 0: if (hu) { lp.row(i, up, kInf); break; } [[fallthrough]];
      case 1: if (hl) { lp.row(i, -kInf, lo); break; } [[fallthrough]];
      case 2: lp.row(i, b, b); break;
      case 3: lp.row(i, b, kInf); break;
      case 4: lp.row(i, -kInf, b); break;
      default: lp.row(i, b - pick(1, 3), b); break;
    }
  }
  // Some singletons cost what their row's slack would.
  for (int j = 0; j < n; ++j) {
    int rows = 0, at = 0;
    for (int i = 0; i < m; ++i)
      if (lp.at(i, j) != 0) ++rows, at = i;
    if (rows == 1 && pick(0, 3) == 0) lp.cx[j] = -lp.at(at, j) * lp.cc[at];
  }
  lp.cfix = pick(-2, 2);
  return lp;
}

// The row checks on problems shaped for them: every run postsolves to an
// optimum (to 1e-9) with a basis of m basic keys, or proves infeasibility or
// unboundedness with a certificate of the problem as posed; and the
// problems exercise every reduction of the checks.
TEST(ReduceDriver, StructuredProblemsRoundTrip) {
  std::mt19937 rng(47);
  std::map<int32_t, int> seen;
  int infeasible = 0, unbounded = 0;
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Lp lp = structured_lp(rng);
    prtest::Env env;
    prtest::Working w(env, lp);
    prtest::KeptSol ks(lp.m, lp.n);
    ASSERT_EQ(runpresolve(w, ks), 0);
    for (int64_t r = 0; r < w.ctx->stknum; ++r) seen[std::abs(w.ctx->stktypes[r])] += 1;
    const prtest::BruteResult truth = prtest::brute_solve(lp);
    const int32_t prosta = w.stats.prosta;
    if (prosta == PRSLV_PRO_PRIMINFEAS || prosta == PRSLV_PRO_DUALINFEAS) {
      const bool primal = prosta == PRSLV_PRO_PRIMINFEAS;
      (primal ? infeasible : unbounded) += 1;
      EXPECT_NE(truth.status, prtest::LpStatus::Optimal);
      LpSol cert = ks.general();
      int32_t solsta = ks.sol.solsta, ps = ks.sol.prosta;
      ASSERT_EQ(prtest::postsolve(w, cert, &solsta, &ps), 0);
      EXPECT_EQ(prtest::joined(primal ? prtest::farkas_faults(lp, cert, 1e-9)
                                      : prtest::ray_faults(lp, cert.xx, 1e-9)),
                "");
    } else if (prosta == PRSLV_PRO_PRIMDUALFEAS) {
      LpSol sol = ks.general();
      int32_t solsta = KVR_SOL_STA_OPTIMAL, ps = 0;
      ASSERT_EQ(prtest::postsolve(w, sol, &solsta, &ps), 0);
      EXPECT_EQ(prtest::joined(prtest::kkt_faults(lp, sol, 1e-9)), "");
    } else {
      ASSERT_EQ(prosta, 0);
      EXPECT_EQ(prtest::roundtrip_faults(w, lp, 1e-9, nullptr), "");
    }
    if (HasFailure()) return;
  }
  for (int32_t kind : {5, 8, 19, 34, 11, 12, 9, 10}) EXPECT_GE(seen[kind], 10) << kind;
  EXPECT_GE(infeasible, 10);
  EXPECT_GE(unbounded, 10);
}

// The same problems with an optimum kept through presolve (kept values
// protected, both updates on): it stays optimal for the reduced problem.
TEST(ReduceDriver, StructuredProblemsKeepTheirOptimum) {
  std::mt19937 rng(49);
  int kept = 0;
  // The chain pass and the eliminator settle many of these problems whole:
  // enough rounds to keep fifty undecided ones.
  for (int round = 0; round < 4000; ++round) {
    SCOPED_TRACE(round);
    const Lp lp = structured_lp(rng);
    const prtest::BruteResult truth = prtest::brute_solve(lp);
    if (truth.status != prtest::LpStatus::Optimal) continue;
    prtest::Env env;
    prtest::Working w(env, lp);
    w.param.updateprimal = w.param.updatedual = w.param.keepprimal = w.param.keepdual = 1;
    w.param.basisstatus = 1;
    if (!keptstaysoptimal(w, truth.sol)) continue;
    kept += 1;
  }
  EXPECT_GT(kept, 50);
}

// With updateprimal and updatedual, an optimal solution kept through the
// presolve stays optimal for the reduced problem.
TEST(ReduceDriver, KeptSolutionStaysOptimal) {
  std::mt19937 rng(43);
  int kept = 0;
  // Many of the problems are decided inside presolve (the solution it
  // writes replaces the kept one); the others are checked.
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(round);
    const Lp lp = prtest::random_lp(rng, 4, 5);
    const prtest::BruteResult truth = prtest::brute_solve(lp);
    if (truth.status != prtest::LpStatus::Optimal) continue;
    prtest::Env env;
    prtest::Working w(env, lp);
    w.param.updateprimal = w.param.updatedual = 1;
    w.param.presolveuse = round % 2;  // the singleton chain or the initial batches
    if (!keptstaysoptimal(w, truth.sol)) continue;
    kept += 1;
  }
  EXPECT_GT(kept, 80);
}

// The kinds on the reduction stack, oldest first.
std::vector<int32_t> kinds(const prslv_ctx *ctx) {
  std::vector<int32_t> k;
  for (int64_t r = 0; r < ctx->stknum; ++r) k.push_back(std::abs(ctx->stktypes[r]));
  return k;
}

TEST(ReduceDriver, EmptyProblemIsSolved) {
  prtest::Env env;
  prtest::Working w(env, Lp(0, 0));
  prtest::KeptSol ks(0, 0);
  EXPECT_EQ(runpresolve(w, ks), 0);
  EXPECT_EQ(w.stats.prosta, PRSLV_PRO_PRIMDUALFEAS);
  EXPECT_EQ(ks.sol.prosta, KVR_PRO_STA_PRIM_AND_DUAL_FEAS);
  EXPECT_EQ(ks.sol.solsta, KVR_SOL_STA_OPTIMAL);
  EXPECT_EQ(ks.sol.bsolsta, KVR_SOL_STA_OPTIMAL);
  EXPECT_EQ(w.ctx->orgval, nullptr);
  EXPECT_EQ(prslv_numreductions(w.ctx), 0);
}

// A ranged row whose bounds cross by less than tolx is fixed at the midpoint;
// by more, the problem is primal infeasible with the crossed row (or
// variable) marked infeasible in the certificate.
TEST(ReduceDriver, RangedRowsAndVariables) {
  const double tolx = 1e-6;
  struct Case {
    const char *name;
    double rowlo, rowup, collo, colup;
    int32_t prosta;
  } cases[] = {
      {"row crossed by tolx/2", 2 + tolx / 2, 2, -kInf, kInf, 0},
      {"row crossed by 2 tolx", 2 + 2 * tolx, 2, -kInf, kInf, PRSLV_PRO_PRIMINFEAS},
      {"variable crossed by 2 tolx", 1, 3, 1 + 2 * tolx, 1, PRSLV_PRO_PRIMINFEAS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // x0 + x1 in [rowlo, rowup] (ranged), x0 in [collo, colup], x1 >= 0; min x1.
    Lp lp(1, 2);
    lp.at(0, 0) = 1, lp.at(0, 1) = 1;
    lp.row(0, -kInf, kInf), lp.bkc[0] = KVR_BK_RA, lp.blc[0] = c.rowlo, lp.buc[0] = c.rowup;
    lp.col(0, c.collo, c.colup), lp.col(1, 0, kInf);
    if (c.collo > c.colup) lp.bkx[0] = KVR_BK_RA;
    lp.cx = {0, 1};
    prtest::Env env;
    prtest::Working w(env, lp);
    prtest::KeptSol ks(1, 2);
    ASSERT_EQ(runpresolve(w, ks), 0);
    if (c.prosta == 0) {
      // Fixed at the midpoint, the row then loses its free column singleton
      // x0, and x1 is fixed by its cost: presolve solves the problem.
      EXPECT_EQ(kinds(w.ctx), (std::vector<int32_t>{28, 8, 11}));
      EXPECT_EQ(w.stats.prosta, PRSLV_PRO_PRIMDUALFEAS);
      LpSol sol = ks.general();
      int32_t solsta = ks.sol.solsta, ps = 0;
      ASSERT_EQ(prtest::postsolve(w, sol, &solsta, &ps), 0);
      EXPECT_EQ(sol.xx, (std::vector<double>{(c.rowlo + c.rowup) / 2, 0}));
      EXPECT_EQ(prtest::joined(prtest::kkt_faults(lp, sol, 1e-6)), "");
      continue;
    }
    EXPECT_EQ(w.stats.prosta, c.prosta);
    EXPECT_EQ(ks.sol.solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
    EXPECT_EQ(ks.sol.bsolsta, KVR_SOL_STA_PRIM_INFEAS_CER);
    const bool rowcrossed = c.rowlo > c.rowup;
    EXPECT_EQ(ks.skc[0], rowcrossed ? KVR_SK_INF : KVR_SK_LOW);
    EXPECT_EQ(ks.skx[0], rowcrossed ? KVR_SK_SUPBAS : KVR_SK_INF);
    EXPECT_EQ(ks.bskc[0], KVR_SK_BAS);
    EXPECT_EQ(prtest::joined(prtest::farkas_faults(lp, ks.general())), "");
    EXPECT_EQ(prtest::joined(prtest::farkas_faults(lp, ks.basic())), "");
  }
}

// x >= 1 and x >= 3 on x >= 0: the first row is removed as redundant, the
// second becomes x's bound; postsolve gives the active row its dual.
TEST(ReduceDriver, TwoSingletonRows) {
  Lp lp(2, 1);
  lp.at(0, 0) = lp.at(1, 0) = 1;
  lp.row(0, 1, kInf), lp.row(1, 3, kInf);
  lp.col(0, 0, kInf);
  lp.cx = {2};
  prtest::Env env;
  prtest::Working w(env, lp);
  prtest::KeptSol ks(2, 1);
  ASSERT_EQ(runpresolve(w, ks), 0);
  // x, left in no row, is then fixed at its new bound by its cost.
  EXPECT_EQ(kinds(w.ctx), (std::vector<int32_t>{1, 31, 11}));
  EXPECT_EQ(w.lp.bkc, (std::vector<int32_t>{KVR_BK_FR, KVR_BK_FR}));
  EXPECT_EQ(w.lp.bkx[0], KVR_BK_FX);
  EXPECT_EQ(w.lp.blx[0], 3);
  EXPECT_EQ(w.stats.numconsin, 1);
  EXPECT_EQ(w.stats.numfreecon, 2);
  const prtest::BruteResult red = prtest::brute_solve(prtest::reduced(w.ctx));
  ASSERT_EQ(red.status, prtest::LpStatus::Optimal);
  LpSol sol = red.sol;
  int32_t solsta = KVR_SOL_STA_OPTIMAL, ps = 0;
  ASSERT_EQ(prtest::postsolve(w, sol, &solsta, &ps), 0);
  EXPECT_EQ(prtest::joined(prtest::kkt_faults(lp, sol)), "");
  EXPECT_EQ(sol.slc[1], 2);
  EXPECT_EQ(sol.skc[1], KVR_SK_LOW);
}

// Every variable fixed and every row free: the driver writes the optimal
// solution itself, and postsolve carries it back.
TEST(ReduceDriver, AllFixedGetsTheWrittenSolution) {
  Lp lp(2, 3);
  lp.at(0, 0) = 1, lp.at(0, 1) = -2, lp.at(1, 2) = 3;
  lp.row(0, -kInf, kInf), lp.row(1, -kInf, kInf);
  lp.cc = {1.5, 0};
  lp.col(0, 1, 1), lp.col(1, -2, -2), lp.col(2, 0.5, 0.5);
  lp.cx = {1, -1, 0}, lp.cfix = 4;
  prtest::Env env;
  prtest::Working w(env, lp);
  prtest::KeptSol ks(2, 3);
  ASSERT_EQ(runpresolve(w, ks), 0);
  EXPECT_EQ(w.stats.prosta, PRSLV_PRO_PRIMDUALFEAS);
  EXPECT_EQ(kinds(w.ctx), (std::vector<int32_t>{32, 30}));
  EXPECT_EQ(ks.sol.solsta, KVR_SOL_STA_OPTIMAL);
  EXPECT_EQ(ks.xx, (std::vector<double>{1, -2, 0.5}));
  EXPECT_EQ(ks.skx, (std::vector<int32_t>{KVR_SK_FIX, KVR_SK_FIX, KVR_SK_FIX}));
  // The row cost moved into the columns: cx = (1 + 1.5, -1 - 3, 0).
  EXPECT_EQ(ks.slx, (std::vector<double>{2.5, 0, 0}));
  EXPECT_EQ(ks.sux, (std::vector<double>{0, 4, 0}));
  EXPECT_EQ(ks.bskc, (std::vector<int32_t>{KVR_SK_BAS, KVR_SK_BAS}));
  for (LpSol s : {ks.general(), ks.basic()}) {
    int32_t solsta = KVR_SOL_STA_OPTIMAL, ps = 0;
    ASSERT_EQ(prtest::postsolve(w, s, &solsta, &ps), 0);
    EXPECT_EQ(prtest::joined(prtest::kkt_faults(lp, s)), "");
    EXPECT_EQ(s.y[0], -1.5);
    EXPECT_EQ(s.xc[0], 5);
  }
}

struct Events {
  std::vector<int32_t> codes;
  std::vector<bool> withstats;
  int32_t answer = 0;
  static int32_t hook(void *handle, int32_t event, prslv_stats *stats) {
    auto *e = static_cast<Events *>(handle);
    e->codes.push_back(event);
    e->withstats.push_back(stats != nullptr);
    // The answer at the start is ignored.
    return event == PRSLV_EVENT_END ? e->answer : event == PRSLV_EVENT_BEGIN ? 7 : 0;
  }
};

// The progress function sees the start (no statistics), the eliminator's
// start, the end of its main loop and its end (the initial check runs it
// here), and the end; its answer at the end becomes the result of a
// successful run only.
TEST(ReduceDriver, EventsReachTheProgressFunction) {
  Lp lp(1, 1);
  lp.at(0, 0) = 1;
  lp.row(0, -kInf, kInf);
  lp.col(0, 0, 1);
  const std::vector<int32_t> all = {PRSLV_EVENT_BEGIN, PRSLV_EVENT_ELIMINATOR, PRSLV_EVENT_PROGRESS,
                                    PRSLV_EVENT_ELIMINATOREND, PRSLV_EVENT_END};
  const std::vector<int32_t> ends = {PRSLV_EVENT_BEGIN, PRSLV_EVENT_END};
  struct Case {
    int64_t maxnumreductions;
    int32_t answer, result;
    const std::vector<int32_t> &codes;
  } cases[] = {{-1, 0, 0, all}, {-1, 5, 5, all}, {0, 5, PRSLV_RES_REDUCTIONLIMIT, ends}};
  for (const Case &c : cases) {
    prtest::Env env;
    prtest::Working w(env, lp);
    prtest::KeptSol ks(1, 1);
    w.param.maxnumreductions = c.maxnumreductions;
    Events e;
    e.answer = c.answer;
    EXPECT_EQ(runpresolve(w, ks, Events::hook, &e), c.result);
    EXPECT_EQ(e.codes, c.codes);
    std::vector<bool> withstats(c.codes.size(), true);
    withstats[0] = false;
    EXPECT_EQ(e.withstats, withstats);
    EXPECT_EQ(w.stats.outofspace, 0);
  }
}

// Every allocation of a run may fail: the run then answers 1, marks the
// statistics and leaves nothing allocated (the environment checks).
TEST(ReduceDriver, AllocationFailuresGiveOutOfSpace) {
  Lp lp(2, 2);
  lp.at(0, 0) = 1, lp.at(0, 1) = 1, lp.at(1, 1) = 2;
  lp.row(0, -kInf, kInf), lp.row(1, 1, 4);
  lp.col(0, 2, 2), lp.col(1, 0, kInf);
  int failed = 0, passed = 0;
  for (int64_t limit = 0; limit < 120 && passed == 0; ++limit) {
    prtest::Env env(limit);
    if (!env.ok) continue;
    prtest::Working w(env, lp);
    if (!w.ok) continue;
    prtest::KeptSol ks(2, 2);
    const int32_t r = runpresolve(w, ks);
    ASSERT_TRUE(r == 0 || r == PRSLV_RES_NOSPACE) << r;
    EXPECT_EQ(w.stats.outofspace, r == PRSLV_RES_NOSPACE);
    (r ? failed : passed) += 1;
  }
  EXPECT_GT(failed, 3);
  EXPECT_EQ(passed, 1);
}

// With presolveuse 0 the ranged checks and the initial singletons are
// skipped (the singleton row goes through the singleton chain instead) and
// no detection pass runs; free rows and fixed variables still go.
TEST(ReduceDriver, PresolveUseOffKeepsToTheCheapReductions) {
  Lp lp(3, 2);
  lp.at(0, 0) = 2, lp.at(1, 0) = 1, lp.at(1, 1) = 1, lp.at(2, 1) = 1;
  lp.row(0, 2, 6), lp.row(1, -kInf, kInf);
  lp.row(2, -kInf, kInf), lp.bkc[2] = KVR_BK_RA, lp.blc[2] = 1 + 5e-7, lp.buc[2] = 1;
  lp.col(0, 0, 10), lp.col(1, 1, 1);
  for (int32_t use : {1, 0}) {
    SCOPED_TRACE(use);
    prtest::Env env;
    prtest::Working w(env, lp);
    prtest::KeptSol ks(3, 2);
    w.param.presolveuse = use;
    w.param.loglevel = 2;
    ASSERT_EQ(runpresolve(w, ks), 0);
    // With the detection passes the emptied row goes and x0, left in no
    // row, is fixed at the bound its zero cost prefers.
    const std::vector<int32_t> want =
        use ? std::vector<int32_t>{28, 32, 30, 31, 1, 11} : std::vector<int32_t>{32, 30, 4};
    EXPECT_EQ(kinds(w.ctx), want);
    EXPECT_EQ(w.lp.bkx[0], use ? KVR_BK_FX : KVR_BK_RA);
    EXPECT_EQ(w.lp.blx[0], 1);
    EXPECT_EQ(w.lp.bux[0], use ? 1 : 3);
    EXPECT_EQ(env.printed.find("Presolve passes run") != std::string::npos, use == 1);
  }
}

// The settings block from log level 2, with a 64-bit reduction limit.
TEST(ReduceDriver, SettingsBlock) {
  for (int32_t level : {1, 2}) {
    prtest::Env env;
    prtest::Working w(env, Lp(0, 0));
    prtest::KeptSol ks(0, 0);
    w.param.loglevel = level;
    w.param.maxnumreductions = 5000000000;
    ASSERT_EQ(runpresolve(w, ks), 0);
    const bool shown =
        env.printed.find("Max num. reductions        : 5000000000\n") != std::string::npos;
    EXPECT_EQ(shown, level == 2);
    EXPECT_EQ(env.printed.find("tolx                       : 1.00e-06\n") != std::string::npos,
              level == 2);
  }
}


prslv_stats reportstats() {
  prslv_stats s{};
  s.numconbef = 9, s.numfrconbef = 1, s.numfxconbef = 2, s.numloconbef = 3, s.numupconbef = 1,
  s.numraconbef = 2;
  s.numconaft = 9, s.numfreecon = 5, s.numfxconaft = 1, s.numloconaft = 2, s.numupconaft = 1,
  s.numraconaft = 0;
  s.numvarbef = 7, s.numfrvarbef = 1, s.numfxvarbef = 1, s.numlovarbef = 4, s.numupvarbef = 0,
  s.numravarbef = 1;
  s.numvaraft = 7, s.numfrvaraft = 0, s.numfixvar = 4, s.numlovaraft = 3, s.numupvaraft = 0,
  s.numravaraft = 0;
  s.numconsin = 3, s.numrellow = 1, s.numforcing = 2, s.numdupcon = 4, s.numelim = 12345;
  s.prosta = PRSLV_PRO_PRIMINFEAS;
  return s;
}

TEST(ReduceReports, SizeTable) {
  prtest::Env env;
  prtest::Working w(env, Lp(1, 1));
  prslv_stats s = reportstats();
  prtest::KeptSol ks(1, 1);
  ks.sol.prosta = 4;
  w.param.loglevel = 2;
  reduce_printsizes("site.cpp", 12, &w.param, w.ctx, &s, &ks.sol, 2);  // level 2 needs loglevel 3
  EXPECT_EQ(env.printed, "");
  w.param.loglevel = 3;
  reduce_printsizes("site.cpp", 12, &w.param, w.ctx, &s, &ks.sol, 2);
  EXPECT_EQ(env.printed,
            "site.cpp(12)\n"
            "          Constraints         Variables\n"
            "         Before    After   Before    After\n"
            "Fixed         2        1        1        4\n"
            "Ranged        2        0        1        0\n"
            "Lower         3        2        4        3\n"
            "Upper         1        1        0        0\n"
            "Free          1        5        1        0\n"
            "Active        8        4        6        3\n"
            "Problem status: 4\n");
  s.numravaraft = -1;
  EXPECT_DEATH(reduce_printsizes("site.cpp", 12, &w.param, w.ctx, &s, &ks.sol, 2),
               "Assertion failed at src/prslv/reduce");
}

TEST(ReduceReports, StatisticsSummary) {
  prtest::Env env;
  prtest::Working w(env, Lp(1, 1));
  prslv_stats s = reportstats();
  w.param.loglevel = 0;
  s.slottime[PRSLV_SLOT_TOTAL] = 3;
  reduce_printstats(&w.param, w.ctx, &s, 0);
  EXPECT_EQ(env.printed, "");
  EXPECT_EQ(s.slottime[PRSLV_SLOT_TOTAL], 3);  // keeps what the driver set

  w.param.loglevel = 1;
  w.param.timinglevel = 0;
  reduce_printstats(&w.param, w.ctx, &s, 1);
  EXPECT_EQ(env.printed,
            "          Constraints         Variables\n"
            "      Before        After       Before        After\n"
            "Fixed                   2            1            1            4\n"
            "Ranged                  2            0            1            0\n"
            "Lower                   3            2            4            3\n"
            "Upper                   1            1            0            0\n"
            "Free                    1            5            1            0\n"
            "Active                  8            4            6            3\n"
            "Reduce status : OUT OF SPACE [1]\n"
            "Problem status: PINFEAS\n"
            "Reductions\n"
            "Number of constraint singletons         : 3       \n"
            "Number of relaxed lower bounds          : 1       \n"
            "Number of relaxed upper bounds          : 0       \n"
            "Number of relaxed ranged bounds         : 0       \n"
            "Number of forcing constraints           : 2       \n"
            "Number of duplicate cons.               : 4       \n"
            "  dropped.                              : 0       \n"
            "  eliminations                          : 0       \n"
            "Number of duplicate vars.               : 0       \n"
            "Number of cons. rem. by dou.            : 0       \n"
            "  dou. blocks                           : 0       \n"
            "Number of eliminations                  : 12345   \n"
            "Total                                   : 0       \n");

  // The timing table: one line per slot, unnamed slots padded.
  env.printed.clear();
  w.param.timinglevel = 1;
  s.slotcount[1] = 4, s.slottime[1] = 0.25;
  sysenv_gettime(env.sys, &s.starttime);
  reduce_printstats(&w.param, w.ctx, &s, 0);
  const std::string text = env.printed.substr(env.printed.find("Timing results\n") + 15);
  // Slots 0 to 6 with their share, the total, then slots 8 to 40 without.
  std::vector<std::string> lines;
  for (size_t b = 0, e; (e = text.find('\n', b)) != std::string::npos; b = e + 1)
    lines.push_back(text.substr(b, e - b));
  ASSERT_GE(lines.size(), 41u);
  EXPECT_EQ(lines[0], "Acolt            : 0              0.0000    (0.0%)");
  EXPECT_EQ(lines[1].substr(0, 45), "Setup            : 4              0.2500    (");
  EXPECT_EQ(lines[7].substr(0, 36), "Total            : 0              0.");
  EXPECT_NE(lines[7].find("  (Accounted="), std::string::npos);
  EXPECT_NE(text.find("\n                 : 0              0.0000\n"), std::string::npos);
  EXPECT_NE(text.find("\nEnd push stk.    : 0              0.0000\n"), std::string::npos);
  EXPECT_GT(s.slottime[PRSLV_SLOT_TOTAL], 0);
}

// Packing: a fixed column without live entries empties, every other column
// drops its entries in free rows, and rows drop fixed columns. The keep
// arrays are the live counts, as the driver keeps them.
TEST(ReducePacking, ColumnsAndRows) {
  Lp lp(3, 3);
  lp.at(0, 0) = 1, lp.at(1, 0) = 2, lp.at(2, 0) = 3;
  lp.at(0, 1) = 4, lp.at(1, 1) = 5;
  lp.at(1, 2) = 6, lp.at(2, 2) = 7;
  lp.row(0, 0, 1), lp.row(2, 0, 1);  // row 1 stays free
  lp.col(0, 0, 1), lp.col(1, 2, 2), lp.col(2, 3, 3);
  for (int32_t compact : {0, 1}) {
    SCOPED_TRACE(compact);
    prtest::Env env;
    prtest::Working w(env, lp);
    spmat *acolt = nullptr;
    ASSERT_EQ(spmat_transpose(w.acol, nullptr, 0, 0, &acolt), 1);
    stkbuf *buf = stkbuf_create(env.sys, 4, 256, 8, 4, 0, 0, 0, 0);
    const std::vector<int32_t> keepvar{2, 0, 1};  // x2 fixed but still counted
    int64_t nnz = -1;
    reduce_cleanacol(w.ctx, compact, keepvar.data(), &nnz, buf);
    EXPECT_EQ(nnz, 3);
    const Lp packed = prtest::reduced(w.ctx);
    EXPECT_EQ(packed.a, (std::vector<double>{1, 0, 0, 0, 0, 0, 3, 0, 7}));
    if (compact) {
      EXPECT_EQ(w.acol->ptrb[2], 2);
    }
    const std::vector<int32_t> keeprow{1, 1, 0};
    reduce_cleanrows(w.ctx, compact, acolt, keeprow.data(), &nnz, buf);
    EXPECT_EQ(nnz, 2);  // rows 0 and 1 keep x0 whatever their keys; row 2 is emptied
    EXPECT_EQ(acolt->ptre[0] - acolt->ptrb[0], 1);
    EXPECT_EQ(acolt->ptre[1] - acolt->ptrb[1], 1);
    EXPECT_EQ(acolt->ptre[2] - acolt->ptrb[2], 0);
    stkbuf_destroy(&buf);
    spmat_free(&acolt);
  }
}

}  // namespace reduce_test
