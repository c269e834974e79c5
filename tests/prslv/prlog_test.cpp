/*
 * Runs single presolve steps on small linear and conic problems and compares what they leave
 * behind with values worked out by hand, with a recount, or with brute-force solutions. A typical
 * test creates an environment, builds a working problem on it, calls one step, then looks at the
 * bounds, counts, queues and records. The environment is declared first because contexts, cones
 * and arrays are made from it and must be gone before it is. Finding a problem infeasible or
 * unbounded is not an error: the call still answers 0, the status in the statistics turns nonzero,
 * and the proof is written into the kept solution. Where a step pushes records, several tests also
 * run a postsolve and check that the solution and the original bounds come back.
 */
#include "prslv/prlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cpub/systime.h"
#include "math/mathenv.h"
#include "optimize/afcoco.h"
#include "presolve/env.h"
#include "presolve/run.h"
#include "presolve/working.h"
#include "prslv/prslvstk.h"
#include "prslv/unreduce.h"

namespace prlog_test {

using prtest::kInf;

// A bare context with default parameters and cleared statistics, for tests that need no problem
// data. It owns the context and frees it in its destructor, so it must be declared after the
// environment it was made from.
struct Ctx {
  explicit Ctx(prtest::Env &env, int32_t m = 0, int32_t n = 0) {
    ctx = prslv_create(env.sys, env.buf, env.buf2, env.menv, m, n);
    prslv_defaultparam(&param);
    prslv_clearstats(env.sys, &stats);
  }
  ~Ctx() { prslv_free(&ctx); }
  prslv_ctx *ctx = nullptr;
  prslv_param param{};
  prslv_stats stats{};
};

// Name callback for the log. It receives the zero-based index, so row 3 is still found as "row3"
// when an index base of 1 prints it as 4. A null answer means there is no name, and the log leaves
// that column blank.
const char *names(void *, int32_t kind, int64_t k) {
  static const std::string longname(40, 'n');
  if (kind == 0 && k == 3) return "row3";
  if (kind == 1 && k == 5) return longname.c_str();
  return nullptr;
}

// Compares whole lines including their padding, so a change of a column width fails here. With an
// index base of 1, index 3 prints as 4 and index -1 as 0. A bound that the key does not have
// prints as NONE whatever number was passed: the UP case passes 7.0 as its lower bound, and the LO
// case 3.0 as its upper bound.
TEST(PrlogLog, ChangeLogLines) {
  prtest::Env env;
  Ctx c(env);
  c.ctx->namefunc = names;
  c.param.loglevel = 4;
  c.param.indexbase = 1;
  struct Case {
    bool var;
    int32_t withnumber, kind, k, bk;
    double bl, bu;
    const char *line;
  } cases[] = {
      {false, 1, PRLOG_CURRENT, 3, KVR_BK_RA, 0.5, 2e5,
       "0      C 4                      row3 current    bk: RA bl: 0.500000           bu: 2.000000e+05      \n"},
      {true, 0, PRLOG_FIXING, 1, KVR_BK_UP, 7.0, 1e-6,
       "       V 2                           fixing     bk: UP bl: NONE               bu: 1.000000e-06      \n"},
      {false, 1, PRLOG_NONE, -1, KVR_BK_LO, -1e-6, 3.0,
       "0      C 0                                      bk: LO bl: -1.000000e-06      bu: NONE               \n"},
  };
  // Each message is sent at level 3 while the log level is 4, because a message prints only when
  // its level is below the log level.
  for (const Case &t : cases) {
    env.printed.clear();
    if (t.var)
      prlog_logvar(&c.param, c.ctx, 3, t.withnumber, t.kind, t.k, t.bl, t.bu, t.bk);
    else
      prlog_logcon(&c.param, c.ctx, 3, t.withnumber, t.kind, t.k, t.bl, t.bu, t.bk);
    EXPECT_EQ(env.printed, t.line);
  }
  // A name of 40 characters prints its first 31; an unknown key prints UN.
  env.printed.clear();
  // Key 9 is not one of the bound keys. Besides the UN label, both bounds must then print as NONE,
  // though zeros were passed.
  prlog_logvar(&c.param, c.ctx, 0, 0, PRLOG_PERTURBED, 5, 0, 0, 9);
  EXPECT_NE(env.printed.find(" " + std::string(31, 'n') + " perturbed  bk: UN bl: NONE"),
            std::string::npos)
      << env.printed;
  // Nothing at or above the log level.
  env.printed.clear();
  // Level 4 equals the log level, so neither the row line nor the plain text may appear. This pins
  // the comparison as strict.
  prlog_logcon(&c.param, c.ctx, 4, 1, PRLOG_CURRENT, 0, 0, 0, KVR_BK_FX);
  prlog_printf(&c.param, c.ctx, 4, "x");
  EXPECT_EQ(env.printed, "");
}

// Level 2 is the first at which a phase prints its begin line, the problem status and its end
// line; level 3 adds the totals. The 7 passed to the end call is the result code shown in
// brackets. Timing is off in the table so that the text does not depend on the clock.
TEST(PrlogLog, PhasesPrintByLevel) {
  prtest::Env env;
  Ctx c(env);
  c.param.timinglevel = 0;
  c.stats.prosta = 4;
  c.stats.numfreecon = 2;
  c.stats.numfixvar = 3;
  struct Case {
    int32_t loglevel;
    const char *text;
  } cases[] = {
      {0, ""},
      {1, ""},
      {2, "--- BEGIN Ph\nProblem status: 4\n--- END Ph [7]\n"},
      {3,
       "--- BEGIN Ph\nProblem status: 4\nTotal number of freed constraints : 2\n"
       "Total number of fixed variables   : 3\n--- END Ph [7]\n"},
  };
  for (const Case &t : cases) {
    env.printed.clear();
    c.param.loglevel = t.loglevel;
    double start = 0;
    prlog_beginphase(&c.param, c.ctx, "Ph", &start);
    prlog_endphase(&c.param, c.ctx, &c.stats, "Ph", 7, &start);
    EXPECT_EQ(env.printed, t.text) << t.loglevel;
  }
  // With timing: seconds of the phase, of the run (at least 1e-4) and the
  // accounted share of slots 0 to 6.
  env.printed.clear();
  c.param.loglevel = 2;
  c.param.timinglevel = 1;
  double start = 0;
  prlog_beginphase(&c.param, c.ctx, "T", &start);
  // The run's start is set just before the phase ends, so that its elapsed seconds round to 0.00.
  // The time booked on slot 3 feeds the percentage, which depends on the clock and is therefore
  // only checked for its closing sign.
  sysenv_gettime(env.sys, &c.stats.starttime);
  c.stats.slottime[3] = 1e9;
  prlog_endphase(&c.param, c.ctx, &c.stats, "T", 0, &start);
  EXPECT_NE(env.printed.find("--- END T [0][0.00][0.00]["), std::string::npos) << env.printed;
  EXPECT_NE(env.printed.find("%]\n"), std::string::npos);
}

// A conic problem of 2 constraints, 5 variables, 2 semidefinite variables
// and three ACCs: a quadratic cone, a linear item of 2 entries and a
// primal exponential cone.
struct ConicSol {
  // The context and the solution receive raw pointers into this object's vectors. The constructor
  // body runs after the vectors are initialised, so the pointers are valid, and they stay so only
  // while no vector is resized and the object is not copied.
  explicit ConicSol(prtest::Env &env) : c(env, 2, 5) {
    acc = afcoco_create(env.sys, env.menv, 5, 4, 10);
    // The three item lists add up to 3 + 2 + 3 = 8 entries, and they overlap: entries 2, 3 and 4
    // belong to two ACCs each.
    const int64_t q[] = {0, 1, 2}, l[] = {3, 4}, e[] = {2, 3, 4};
    afcoco_append(acc, AFCOCO_TYPE_QUAD, 3, nullptr, q);
    afcoco_append(acc, AFCOCO_TYPE_RPLUS, 2, nullptr, l);
    afcoco_append(acc, AFCOCO_TYPE_PEXP, 3, nullptr, e);
    prslv_ctx *x = c.ctx;
    x->numcon = 2, x->numvar = 5;
    x->bkc = bkc.data(), x->bkx = bkx.data();
    x->numbarvar = 2, x->barvardim = bardim.data();
    x->afcoco = acc;
    sol.hassol = 1;
    sol.skc = skc.data(), sol.skx = skx.data();
    sol.xc = xc.data(), sol.y = y.data(), sol.slc = slc.data(), sol.suc = suc.data();
    sol.xx = xx.data(), sol.slx = slx.data(), sol.sux = sux.data();
    sol.barx = barx.data(), sol.bars = bars.data();
  }
  // The arrays that a reset allocates for the ACC part of the solution are freed here through the
  // context's own environments. This has to happen in the destructor body, since the member
  // holding the context is destroyed only afterwards.
  ~ConicSol() {
    prlog_solaccfree(c.ctx->sys, c.ctx->mathenv, &sol);
    afcoco_free(&acc);
  }
  Ctx c;
  afcoco *acc = nullptr;
  prslv_sol sol{};
  std::vector<int32_t> bkc{KVR_BK_UP, KVR_BK_FX}, bkx{KVR_BK_LO, KVR_BK_UP, KVR_BK_FX, KVR_BK_FR, KVR_BK_RA};
  // Each semidefinite variable of dimension d takes d(d + 1)/2 values, so dimensions 2 and 1 need
  // 3 + 1 = 4 entries, the length of barx and bars below.
  std::vector<int32_t> bardim{2, 1};
  // Keys start at -1 and values at 1, which a reset does not produce, so an entry it skipped
  // stands out. The copies from xc and xx rely on those members being declared before the ones
  // that copy them.
  std::vector<int32_t> skc = std::vector<int32_t>(2, -1), skx = std::vector<int32_t>(5, -1);
  std::vector<double> xc = std::vector<double>(2, 1.0), y = xc, slc = xc, suc = xc;
  std::vector<double> xx = std::vector<double>(5, 1.0), slx = xx, sux = xx;
  std::vector<double> barx = std::vector<double>(4, 1.0), bars = barx;
};

// The status keys follow from the bound keys: LO gives LOW, UP gives UPR, FX gives FIX, FR gives
// SUPBAS, and a ranged variable is put at its lower bound.
TEST(PrlogResetSol, KeysValuesAndAccArrays) {
  prtest::Env env;
  ConicSol s(env);
  ASSERT_EQ(prlog_resetsol(s.c.ctx, &s.sol), 0);
  EXPECT_EQ(s.skc, (std::vector<int32_t>{KVR_SK_UPR, KVR_SK_FIX}));
  EXPECT_EQ(s.skx, (std::vector<int32_t>{KVR_SK_LOW, KVR_SK_UPR, KVR_SK_FIX, KVR_SK_SUPBAS, KVR_SK_LOW}));
  for (const auto *v : {&s.xc, &s.y, &s.slc, &s.suc, &s.xx, &s.slx, &s.sux, &s.barx, &s.bars})
    EXPECT_EQ(*v, std::vector<double>(v->size(), 0.0));
  // One status for a cone, one per entry for the linear item; duals per entry.
  ASSERT_EQ(s.sol.numacc, 3);
  // The cones need one status each and the linear item two, which makes 1 + 2 + 1 = 4, starting at
  // 0, 1 and 3. The duals need 3 + 2 + 3 = 8 places, starting at 0, 3 and 5. The start arrays hold
  // one position for each ACC.
  EXPECT_EQ(s.sol.numstatusacc, 4);
  EXPECT_EQ(s.sol.numdoty, 8);
  EXPECT_EQ((std::vector<int64_t>(s.sol.statusacc_p, s.sol.statusacc_p + 3)), (std::vector<int64_t>{0, 1, 3}));
  EXPECT_EQ((std::vector<int64_t>(s.sol.doty_p, s.sol.doty_p + 3)), (std::vector<int64_t>{0, 3, 5}));
  EXPECT_EQ((std::vector<int32_t>(s.sol.statusacc, s.sol.statusacc + 4)), (std::vector<int32_t>(4, 8)));
  for (int k = 0; k < 8; ++k) EXPECT_EQ(s.sol.doty[k], 0.0);

  // An ACC appended later is registered behind the others, which keep their place.
  s.sol.doty[0] = 5;
  // Unlike the prlog calls, which answer 0 on success, this one answers 1. The new cone's status
  // and duals must start where the earlier ones ended, at 4 and 8. The 5 written into doty before
  // shows that a second reset clears the values again.
  ASSERT_EQ(afcoco_grow(s.acc, 1, 2), 1);
  const int64_t r[] = {0, 1};
  afcoco_append(s.acc, AFCOCO_TYPE_RQUAD, 2, nullptr, r);
  ASSERT_EQ(prlog_resetsol(s.c.ctx, &s.sol), 0);
  EXPECT_EQ(s.sol.numacc, 4);
  EXPECT_EQ(s.sol.statusacc_p[3], 4);
  EXPECT_EQ(s.sol.doty_p[3], 8);
  EXPECT_EQ(s.sol.doty_p[2], 5);
  EXPECT_EQ(s.sol.doty[0], 0.0);
}

// Without a general block, its keys and values must stay as they were and no ACC arrays may be
// allocated. In the basic block the values become zero, but its status keys are left alone, so the
// 3s in bskx survive.
TEST(PrlogResetSol, ClearFlagTouchesOnlyTheBasicBlock) {
  prtest::Env env;
  ConicSol s(env);
  s.sol.hassol = 0;
  std::vector<double> bxc(2, 1.0), bxx(5, 1.0), by(2, 1.0), bslc(2, 1.0), bsuc(2, 1.0), bslx(5, 1.0), bsux(5, 1.0);
  std::vector<int32_t> bskx(5, 3);
  s.sol.hasbas = 1;
  s.sol.bxc = bxc.data(), s.sol.bxx = bxx.data(), s.sol.by = by.data();
  s.sol.bslc = bslc.data(), s.sol.bsuc = bsuc.data(), s.sol.bslx = bslx.data(), s.sol.bsux = bsux.data();
  s.sol.bskx = bskx.data();
  ASSERT_EQ(prlog_resetsol(s.c.ctx, &s.sol), 0);
  for (const auto *v : {&bxc, &by, &bslc, &bsuc, &bxx, &bslx, &bsux})
    EXPECT_EQ(*v, std::vector<double>(v->size(), 0.0));
  EXPECT_EQ(bskx, std::vector<int32_t>(5, 3));
  EXPECT_EQ(s.skx, std::vector<int32_t>(5, -1));
  EXPECT_EQ(s.xx, std::vector<double>(5, 1.0));
  EXPECT_EQ(s.sol.statusacc, nullptr);
}

// Every allocation of a grow may fail: the grow answers 1 and whatever it
// could not grow keeps its old array and values.
TEST(PrlogResetSol, GrowKeepsOldArraysOnFailure) {
  int failures = 0;
  // The limit decides which allocation fails, so raising it step by step moves the failure through
  // every stage. Limits at which the environment or the first grow already fails prove nothing
  // about old contents and are skipped, after freeing whatever the first grow obtained.
  for (int64_t limit = 0; limit < 30; ++limit) {
    prtest::Env env(limit);
    if (!env.ok) continue;
    prslv_sol sol{};
    if (prlog_solaccgrow(env.sys, env.menv, nullptr, &sol, 3, 4, 5) != 0) {
      prlog_solaccfree(env.sys, env.menv, &sol);
      continue;
    }
    // The used counts are set to the full capacities, so that all elements have to survive the
    // second grow.
    sol.numacc = 3, sol.numstatusacc = 4, sol.numdoty = 5;
    for (int k = 0; k < 3; ++k) sol.statusacc_p[k] = 10 + k, sol.doty_p[k] = 20 + k;
    for (int k = 0; k < 4; ++k) sol.statusacc[k] = k + 1;
    for (int k = 0; k < 5; ++k) sol.doty[k] = k + 0.5;
    const int32_t r = prlog_solaccgrow(env.sys, env.menv, nullptr, &sol, 2, 3, 4);
    failures += r != 0;
    // A failed grow may have enlarged some of the arrays before it stopped, hence the checks for
    // at least the old capacity. The sizes passed are increments: when everything succeeds the
    // capacities are 3 + 2, 4 + 3 and 5 + 4.
    EXPECT_GE(sol.maxnumacc, 3);
    EXPECT_GE(sol.maxnumstatusacc, 4);
    EXPECT_GE(sol.maxnumdoty, 5);
    if (r == 0) {
      EXPECT_EQ(sol.maxnumacc + sol.maxnumstatusacc + sol.maxnumdoty, 5 + 7 + 9);
    }
    for (int k = 0; k < 3; ++k) EXPECT_EQ(sol.statusacc_p[k] + sol.doty_p[k], 30 + 2 * k);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(sol.statusacc[k], k + 1);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(sol.doty[k], k + 0.5);
    prlog_solaccfree(env.sys, env.menv, &sol);
  }
  // Guards the loop itself: without one failure in the second grow, the checks above would never
  // have seen an array kept after a failed allocation.
  EXPECT_GT(failures, 0);
}

// Variable 0 of a problem with rows of both signs and a free row.
prtest::Lp boundlp() {
  // The rows read 2 x0 + x1 >= 1, -3 x0 + x2 <= 5, x0 free, and 4 x0 - x2 in [-1, 1], with x0 >=
  // 1, x1 in [-2, 3] and x2 <= 4.
  prtest::Lp lp(4, 3);
  lp.at(0, 0) = 2, lp.at(1, 0) = -3, lp.at(2, 0) = 1, lp.at(3, 0) = 4;
  lp.at(0, 1) = 1, lp.at(1, 2) = 1, lp.at(3, 2) = -1;
  lp.row(0, 1, kInf), lp.row(1, -kInf, 5), lp.row(2, -kInf, kInf), lp.row(3, -1, 1);
  lp.col(0, 1, kInf), lp.col(1, -2, 3), lp.col(2, -kInf, 4);
  return lp;
}

// Walks one variable through a chain of keys, each step starting from the bounds the step before
// left. After every step the updated counts and activity bounds must equal a recount, so an error
// in one step would also show in the later ones.
TEST(PrlogBounds, ActivityAndCountsFollowEveryKeyChange) {
  prtest::Env env;
  prtest::Working w(env, boundlp());
  ASSERT_TRUE(w.faults().empty()) << prtest::joined(w.faults());
  std::vector<int32_t> rows;
  std::vector<double> vals;
  w.colof(0, &rows, &vals);
  struct Step {
    int32_t key;
    double lo, up;
    bool queues;  // the rows are queued (the unchanged LO and FR keys are not)
  } steps[] = {
      {KVR_BK_FR, -kInf, kInf, true}, {KVR_BK_FR, -kInf, kInf, false},
      {KVR_BK_RA, -1, 2, true},       {KVR_BK_RA, -1, 2, true},
      {KVR_BK_UP, -kInf, 7, true},    {KVR_BK_LO, 0.5, kInf, true},
      {KVR_BK_LO, 0.5, kInf, false},  {KVR_BK_LO, -3, kInf, true},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(testing::Message() << "key " << s.key << " [" << s.lo << ", " << s.up << "]");
    // The queue is emptied before each step so that only the rows queued by this step are seen
    // below.
    prslv_queueinit(w.ctx, &w.queue);
    // The activity update must come before the new bound is stored: it receives the new bounds as
    // arguments and takes the old ones from the problem. In the reverse order it would find no
    // difference, and the activity bounds would go stale.
    prlog_updatecolact(&w.param, w.ctx, &w.work, 0, int32_t(rows.size()), rows.data(), s.lo, s.up,
                       vals.data(), s.key);
    prlog_setvarbound(&w.param, w.ctx, &w.stats, 0, s.key, 1.5, s.lo, s.up);
    EXPECT_TRUE(w.faults().empty()) << prtest::joined(w.faults());
    // Rows 0, 1 and 3 are queued in column order; the free row 2 never.
    std::vector<int32_t> queued;
    for (int32_t i; prslv_popcon(&w.queue, &i);) queued.push_back(i);
    const std::vector<int32_t> expected = s.queues ? std::vector<int32_t>{0, 1, 3} : std::vector<int32_t>{};
    EXPECT_EQ(queued, expected);
    EXPECT_EQ(w.lp.cx[0], 1.5);
  }
  // LO to FR: one more infinite contribution on the side of each sign.
  const int32_t lo0 = w.ncilax[0], up1 = w.nciuax[1];
  const double lax0 = w.lax[0];
  // From x0 >= -3 to free. Row 0 has coefficient 2, so its lower activity loses the finite part 2
  // * -3 and gains an infinite one. Row 1 has coefficient -3, so the vanished lower bound counts
  // on its upper activity instead.
  prlog_updatecolact(&w.param, w.ctx, &w.work, 0, int32_t(rows.size()), rows.data(), -kInf, kInf,
                     vals.data(), KVR_BK_FR);
  EXPECT_EQ(w.ncilax[0], lo0 + 1);
  EXPECT_EQ(w.nciuax[1], up1 + 1);
  EXPECT_EQ(w.lax[0], lax0 - 2 * -3.0);
}

// Variable 1 would go from [-2, 3] to free, which changes counts and sums wherever its coefficient
// is nonzero. A coefficient of zero must leave them exactly as they were, while the row is still
// queued.
TEST(PrlogBounds, ZeroCoefficientQueuesWithoutChange) {
  prtest::Env env;
  prtest::Working w(env, boundlp());
  const int32_t rows[] = {1};
  const double vals[] = {0.0};
  const std::vector<int32_t> nl = w.ncilax, nu = w.nciuax;
  const std::vector<double> l = w.lax, u = w.uax;
  prlog_updatecolact(&w.param, w.ctx, &w.work, 1, 1, rows, -kInf, kInf, vals, KVR_BK_FR);
  EXPECT_EQ(w.ncilax, nl);
  EXPECT_EQ(w.nciuax, nu);
  EXPECT_EQ(w.lax, l);
  EXPECT_EQ(w.uax, u);
  EXPECT_TRUE(prslv_isqueuedcon(&w.queue, 1));
  // Without activity arrays only the queue is kept.
  w.work.lax = nullptr;
  prlog_updatecolact(&w.param, w.ctx, &w.work, 0, 1, rows, -kInf, kInf, vals + 0, KVR_BK_FR);
}

TEST(PrlogBounds, FixingMovesOneCountAndEmptiesTheColumnCount) {
  prtest::Env env;
  prtest::Working w(env, boundlp());
  // The key of x2 changes from UP to FR behind the back of the statistics, so the counts by key
  // are moved by hand to match.
  w.lp.col(2, -kInf, kInf);
  w.stats.numupvaraft -= 1, w.stats.numfrvaraft += 1;
  // The second pass finds the variable already fixed, so it may not take another one off the free
  // count or add to the fixed count.
  for (int pass = 0; pass < 2; ++pass) {  // fixing a fixed variable again
    prlog_setvarfixed(&w.param, w.ctx, &w.stats, w.varnz.data(), 2, 0.25, 3.0);
    EXPECT_EQ(w.stats.numfrvaraft, 0);
    EXPECT_EQ(w.stats.numfixvar, 1);
    EXPECT_EQ(w.varnz[2], 0);
    EXPECT_EQ(w.lp.bkx[2], KVR_BK_FX);
    EXPECT_EQ(w.lp.blx[2], 3.0);
    EXPECT_EQ(w.lp.bux[2], 3.0);
    EXPECT_EQ(w.lp.cx[2], 0.25);
  }
}

// Every change of a key takes one from the count of the old key, and a count already at zero means
// that the bookkeeping broke earlier. The third case passes 7, which is not a bound key. Each
// death check runs in a child process, so the problem here is the same for the next one.
TEST(PrlogBoundsDeath, BrokenCountsAreFatal) {
  prtest::Env env;
  prtest::Working w(env, boundlp());
  w.lp.col(2, -kInf, kInf);
  w.stats.numfrvaraft = 0;
  EXPECT_DEATH(prlog_setvarbound(&w.param, w.ctx, &w.stats, 2, KVR_BK_LO, 0, 0, kInf),
               "src/prslv/prlog\\([0-9]+\\) j: 2 0");
  w.stats.numlovaraft = 0;
  EXPECT_DEATH(prlog_setvarbound(&w.param, w.ctx, &w.stats, 0, KVR_BK_FR, 0, -kInf, kInf),
               "Assertion failed at src/prslv/prlog");
  EXPECT_DEATH(prlog_setvarbound(&w.param, w.ctx, &w.stats, 1, 7, 0, 0, 0),
               "Assertion failed at src/prslv/prlog");
}


// ---- Reductions on rows and the initial batches ----

// The batches run before the activity bounds exist: counts only.
std::string countfaults(const prtest::Working &w) {
  // Works on a copy of the struct, so that clearing the pointer turns off the activity checks here
  // without taking the arrays away from the working problem.
  prslv_work counts = w.work;
  counts.ncilax = nullptr;
  return prtest::joined(prtest::invariant_faults(w.ctx, &counts, &w.stats));
}

// Lists the record kinds from the oldest to the newest. The sign of a stored type is dropped, so
// that only the kind is compared.
std::vector<int32_t> reckinds(const prslv_ctx *ctx) {
  std::vector<int32_t> k;
  for (int64_t r = 0; r < ctx->stknum; ++r) k.push_back(std::abs(ctx->stktypes[r]));
  return k;
}

// Row 0 is a singleton a x0 within [rowlo, rowup]; row 1 is x0 + x1 <= 10
// with x1 in [0, 1], so that the column of x0 reaches a second row.
prtest::Lp singletonlp(double a, double rowlo, double rowup, double collo, double colup) {
  prtest::Lp lp(2, 2);
  lp.at(0, 0) = a, lp.at(1, 0) = 1, lp.at(1, 1) = 1;
  lp.row(0, rowlo, rowup), lp.row(1, -kInf, 10);
  lp.col(0, collo, colup), lp.col(1, 0, 1);
  // The cost on row 0 shows whether a reduction carries it over: when the row goes, x0 must
  // receive 1 * a.
  lp.cc = {1, 0};
  return lp;
}

// One singleton row with the outcome expected of it: the record kinds in push order, and the key
// and bounds of x0 afterwards. A nonzero prosta means that the row contradicts the bounds, in
// which case there are no records and x0 keeps its bounds.
struct SingletonCase {
  const char *name;
  double a, rowlo, rowup, collo, colup;
  std::vector<int32_t> kinds;
  int32_t key;  // of x0 afterwards
  double lo, up;
  int32_t prosta;
};

// The row's sides divided by a become bounds of x0: 2 <= 4 x <= 6 gives [0.5, 1.5], inside [0,
// 10], and pushes kind 4. A row weaker than the bounds is simply removed with kind 1. An equality
// first tightens and then fixes, kinds 4 and 6. The last case asks for x >= 2 where x <= 1.
TEST(PrlogSingletons, RowTurnsIntoBounds) {
  const SingletonCase cases[] = {
      {"2 <= 4 x <= 6 on [0, 10]", 4, 2, 6, 0, 10, {4}, KVR_BK_RA, 0.5, 1.5, 0},
      {"x >= -5 on x >= 0", 1, -5, kInf, 0, kInf, {1}, KVR_BK_LO, 0, kInf, 0},
      {"3 x = 6 on [0, 10]", 3, 6, 6, 0, 10, {4, 6}, KVR_BK_FX, 2, 2, 0},
      {"-2 x <= -4 on x <= 1", -2, -kInf, -4, -kInf, 1, {}, KVR_BK_UP, -kInf, 1,
       PRSLV_PRO_PRIMINFEAS},
  };
  for (const SingletonCase &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    const prtest::Lp lp = singletonlp(c.a, c.rowlo, c.rowup, c.collo, c.colup);
    prtest::Working w(env, lp);
    prtest::KeptSol ks(2, 2);
    std::vector<int32_t> rows;
    std::vector<double> vals;
    w.colof(0, &rows, &vals);
    ASSERT_EQ(prlog_singletonrow(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, 0, 0,
                                 int32_t(rows.size()), rows.data(), vals.data()),
              0);
    EXPECT_EQ(w.stats.prosta, c.prosta);
    EXPECT_EQ(reckinds(w.ctx), c.kinds);
    EXPECT_EQ(w.lp.bkx[0], c.key);
    EXPECT_EQ(w.lp.blx[0], c.lo);
    EXPECT_EQ(w.lp.bux[0], c.up);
    EXPECT_EQ(w.stats.numconsin, 1);
    if (c.prosta) {
      // y = 1 / a on the row, the reduced cost -a y on x0.
      EXPECT_EQ(ks.y[0], -0.5);
      EXPECT_EQ(ks.suc[0], 0.5);
      EXPECT_EQ(ks.skc[0], KVR_SK_UPR);
      EXPECT_EQ(ks.sux[0], 1);
      EXPECT_EQ(ks.skx[0], KVR_SK_UPR);
      EXPECT_EQ(prtest::joined(prtest::farkas_faults(lp, ks.general())), "");
      continue;
    }
    EXPECT_EQ(w.lp.bkc[0], KVR_BK_FR);
    EXPECT_EQ(w.lp.cx[0], c.a);  // the row cost moved onto x0
    EXPECT_EQ(prtest::joined(w.faults()), "");
  }
}

// The batch pushes one record of kind 31 even where the row does not tighten anything, as with -2
// x <= 8, which gives only x >= -4 on x >= 0. Bounds that cross by no more than tolx fix the
// variable; a wider crossing makes the problem infeasible.
TEST(PrlogSingletons, BatchTurnsRowsIntoBounds) {
  const SingletonCase cases[] = {
      {"2 x <= 8 on [0, 10]", 2, -kInf, 8, 0, 10, {31}, KVR_BK_RA, 0, 4, 0},
      {"-2 x <= 8 on x >= 0", -2, -kInf, 8, 0, kInf, {31}, KVR_BK_LO, 0, kInf, 0},
      {"x >= 5 on x <= 5 + 1e-7", 1, 5, kInf, -kInf, 5 + 1e-7, {31}, KVR_BK_FX, 5, 5, 0},
      {"x >= 7 on x <= 6", 1, 7, kInf, -kInf, 6, {}, KVR_BK_UP, -kInf, 6, PRSLV_PRO_PRIMINFEAS},
  };
  for (const SingletonCase &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    const prtest::Lp lp = singletonlp(c.a, c.rowlo, c.rowup, c.collo, c.colup);
    prtest::Working w(env, lp);
    prtest::KeptSol ks(2, 2);
    const int32_t row = 0, var = 0;
    ASSERT_EQ(prlog_consingletons(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, 1, &row, &var, &c.a),
              0);
    EXPECT_EQ(w.stats.prosta, c.prosta);
    EXPECT_EQ(reckinds(w.ctx), c.kinds);
    EXPECT_EQ(w.lp.bkx[0], c.key);
    EXPECT_EQ(w.lp.blx[0], c.lo);
    EXPECT_EQ(w.lp.bux[0], c.up);
    if (c.prosta) {
      EXPECT_EQ(prtest::joined(prtest::farkas_faults(lp, ks.general())), "");
      continue;
    }
    if (c.key == KVR_BK_FX) {
      // x0 left row 1 at once: 5 moved into its bound, its cost into cfix.
      EXPECT_EQ(w.lp.buc[1], 5);
      EXPECT_EQ(w.connz[1], 1);
    }
    EXPECT_EQ(countfaults(w), "");
  }
}

// A free row's cost moves into its variables once; the row keeps none.
TEST(PrlogBatches, FreeRowsAndFixedVariables) {
  prtest::Env env;
  prtest::Lp lp(2, 3);
  lp.at(0, 1) = 2, lp.at(0, 2) = -1, lp.at(1, 0) = 3, lp.at(1, 1) = 1;
  lp.cc = {3, 0.5};
  lp.row(1, 10, kInf);
  lp.col(0, 2, 2 + 5e-7), lp.col(1, 0, 5), lp.col(2, 0, 5);
  lp.cx = {1, 1, 1};
  prtest::Working w(env, lp);
  prtest::KeptSol ks(2, 3, false, false);
  spmat *acolt = nullptr;
  // The transpose answers 1 on success. It provides the matrix by rows, which the removal of free
  // rows needs to find their entries, and has to be freed at the end.
  ASSERT_EQ(spmat_transpose(w.acol, nullptr, 0, 0, &acolt), 1);
  w.connz[0] = 2;  // a free row still counts its entries before it is removed
  // The column counts are raised to include the free row's entries too, because the removal takes
  // one off for each entry. x1 then drops from 2 to 1 and x2 from 1 to 0.
  w.varnz[1] += 1, w.varnz[2] += 1;
  const int32_t freerow = 0;
  ASSERT_EQ(prlog_removefreecons(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, acolt, 1, &freerow), 0);
  EXPECT_EQ(w.lp.cx, (std::vector<double>{1, 7, -2}));
  EXPECT_EQ(w.lp.cc[0], 0);
  int32_t j;
  ASSERT_EQ(prslv_popvar(&w.queue, &j), 1);  // x1 now has one entry left; x2 none
  EXPECT_EQ(j, 1);
  EXPECT_EQ(prslv_popvar(&w.queue, &j), 0);
  // x0 is ranged within tolx: fixed at the midpoint, row 1 takes it in.
  const int32_t fixedvar = 0;
  // Written as the sum of both bounds times one half, so that the comparisons below can ask for
  // exact equality. The fixed value then goes into row 1 as 3 v, and into the constant term as the
  // row cost 0.5 times 3 v.
  const double v = (2 + (2 + 5e-7)) * 0.5;
  ASSERT_EQ(prlog_removefixedvars(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, 1, &fixedvar), 0);
  EXPECT_EQ(w.lp.bkx[0], KVR_BK_FX);
  EXPECT_EQ(w.lp.blx[0], v);
  EXPECT_EQ(w.lp.blc[1], 10 - 3 * v);
  EXPECT_EQ(w.ctx->cfix, 0.5 * 3 * v);
  EXPECT_EQ(reckinds(w.ctx), (std::vector<int32_t>{32, 30}));
  EXPECT_EQ(countfaults(w), "");
  spmat_free(&acolt);
}

// A refusal is not an error: the call answers 0 and reports through its last argument, having
// pushed nothing and left the row ranged. Starting refused at -1 shows that the call writes it.
TEST(PrlogRemoveCon, KeptDualsAndOneSide) {
  prtest::Env env;
  prtest::Lp lp(1, 2);
  lp.at(0, 0) = 1, lp.at(0, 1) = 1;
  lp.row(0, 1, 4);
  lp.col(0, -kInf, 5), lp.col(1, 0, kInf);
  prtest::Working w(env, lp);
  prtest::KeptSol ks(1, 2, true, false);
  const int32_t cols[] = {0, 1};
  const double vals[] = {1, 1};
  int32_t refused = -1;
  // The row's dual would give x0, which has no lower bound, a positive reduced cost.
  w.param.keepdual = 1;
  ks.slc[0] = 2;
  ASSERT_EQ(prlog_removecon(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, 0, 2, cols, vals, 1, 1,
                            &refused), 0);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(prslv_numreductions(w.ctx), 0);
  EXPECT_EQ(w.lp.bkc[0], KVR_BK_RA);
  // Only the lower side may go: the row keeps its upper bound.
  w.param.keepdual = 0;
  // The two flags choose the sides to drop. With only the lower one set, kind 2 is pushed and [1,
  // 4] becomes an upper bound of 4.
  ASSERT_EQ(prlog_removecon(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, 0, 2, cols, vals, 1, 0,
                            &refused), 0);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(reckinds(w.ctx), (std::vector<int32_t>{2}));
  EXPECT_EQ(w.lp.bkc[0], KVR_BK_UP);
  EXPECT_EQ(w.lp.buc[0], 4);
  EXPECT_EQ(prtest::joined(w.faults()), "");
}


// ---- Fixing rows and variables ----

// Row 0: x0 + x1 in [1, 4] with cost 0.5; row 1: x0 - x1 >= -2; row 2:
// x1 <= 6; x in [0, 3]^2.
prtest::Lp fixconlp() {
  prtest::Lp lp(3, 2);
  lp.at(0, 0) = lp.at(0, 1) = 1, lp.at(1, 0) = 1, lp.at(1, 1) = -1, lp.at(2, 1) = 1;
  lp.row(0, 1, 4), lp.row(1, -2, kInf), lp.row(2, -kInf, 6);
  lp.col(0, 0, 3), lp.col(1, 0, 3);
  lp.cc = {0.5, 0, 0};
  return lp;
}

TEST(PrlogFixCon, AtABoundAndBack) {
  struct Case {
    int32_t row, atlower, kind;
    double value;     // both bounds afterwards
    int32_t restored; // the row's status after the solution postsolve
  } cases[] = {{0, 1, 9, 1, KVR_SK_LOW}, {0, 0, 10, 4, KVR_SK_UPR}, {1, 1, 9, -2, KVR_SK_LOW},
               {2, 0, 10, 6, KVR_SK_UPR}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " kind " << c.kind);
    prtest::Env env;
    const prtest::Lp lp = fixconlp();
    prtest::Working w(env, lp);
    // With these two parameters set, the reduction also brings the kept solution up to date, which
    // the checks on ks below depend on.
    w.param.updateprimal = w.param.updatedual = 1;
    prtest::KeptSol ks(3, 2, true, false);
    ks.y[c.row] = -0.2;
    ASSERT_EQ(prlog_fixconatbound("caller.cpp", 7, &w.param, w.ctx, &ks.sol, &w.stats, &w.work,
                                  c.row, c.atlower),
              0);
    EXPECT_EQ(reckinds(w.ctx), (std::vector<int32_t>{c.kind}));
    EXPECT_EQ(w.lp.bkc[c.row], KVR_BK_FX);
    EXPECT_EQ(w.lp.blc[c.row], c.value);
    EXPECT_EQ(w.lp.buc[c.row], c.value);
    EXPECT_TRUE(prslv_isqueuedcon(&w.queue, c.row));
    EXPECT_EQ(prtest::joined(w.faults()), "");
    // The kept row sits at its value with its dual on the bound duals.
    EXPECT_EQ(ks.skc[c.row], KVR_SK_FIX);
    EXPECT_EQ(ks.xc[c.row], c.value);
    // The row cost is added to the kept dual and the sign picks the bound dual. Row 0 has -0.2 +
    // 0.5 = 0.3, which lands on the lower side; the other rows have no cost, so -0.2 puts 0.2 on
    // the upper side. As the row is an equality by now, this holds whichever side it was fixed at.
    const double t = -0.2 + lp.cc[c.row];
    EXPECT_EQ(ks.slc[c.row], std::max(t, 0.0));
    EXPECT_EQ(ks.suc[c.row], std::max(-t, 0.0));

    // Postsolve gives the side back; in a basis a basic row stays basic.
    prtest::LpSol s(3, 2), b(3, 2);
    // The same record is undone twice, once for a solution and once for a basis, from different
    // starting keys. Replacing the BAS set here with LOW or UPR would take a row out of the basis
    // and change its size.
    b.skc[c.row] = KVR_SK_BAS;
    int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = 0;
    ASSERT_EQ(prtest::postsolve(w, s, &solsta, &prosta), 0);
    ASSERT_EQ(prtest::postsolvebasis(w, b, KVR_SOL_STA_OPTIMAL), 0);
    EXPECT_EQ(s.skc[c.row], c.restored);
    EXPECT_EQ(b.skc[c.row], KVR_SK_BAS);
    const prtest::Lp back = prtest::restored(w, prtest::LpSol(3, 2), KVR_SOL_STA_OPTIMAL);
    EXPECT_EQ(back.bkc, lp.bkc);
    EXPECT_EQ(back.blc, lp.blc);
    EXPECT_EQ(back.buc, lp.buc);
  }
}

// With a kept primal solution, fixing a row at a side is allowed only if the kept activity lies
// within tolx of that side; half of tolx passes and twice tolx does not. Without one, nothing
// stands in the way and the answer is 1 each time.
TEST(PrlogFixCon, AllowedOnlyWhereTheKeptActivitySits) {
  prtest::Env env;
  prtest::Working w(env, fixconlp());
  prtest::KeptSol ks(3, 2, true, false);
  const double tolx = w.param.tolx;
  struct Case {
    double xc;
    int32_t atlower, allowed;
  } cases[] = {
      {1 + tolx / 2, 1, 1}, {1 + 2 * tolx, 1, 0}, {4 - tolx / 2, 0, 1}, {4 - 2 * tolx, 0, 0}};
  for (const Case &c : cases) {
    ks.xc[0] = c.xc;
    w.param.keepprimal = 0;
    EXPECT_EQ(prlog_fixconallowed(&w.param, w.ctx, &ks.sol, &w.work, 0, c.atlower), 1);
    w.param.keepprimal = 1;
    EXPECT_EQ(prlog_fixconallowed(&w.param, w.ctx, &ks.sol, &w.work, 0, c.atlower), c.allowed)
        << c.xc;
  }
}

// A shift moves one bound (both of an equality) and is counted as a
// perturbation; postsolve puts the bounds back.
TEST(PrlogShiftConBound, MovesOneSideAndBack) {
  struct Case {
    int32_t row;
    double delta, lo, up;
  } cases[] = {{0, -1e-7, 1 - 1e-7, 4}, {0, 2e-7, 1, 4 + 2e-7}, {2, 1e-7, -kInf, 6 + 1e-7},
               {1, -3e-7, -2 - 3e-7, kInf}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " delta " << c.delta);
    prtest::Env env;
    const prtest::Lp lp = fixconlp();
    prtest::Working w(env, lp);
    ASSERT_EQ(prlog_shiftconbound("caller.cpp", 5, &w.param, w.ctx, &w.stats, &w.work, c.row,
                                  c.delta),
              0);
    EXPECT_NE(env.printed.find("caller.cpp(5) i: " + std::to_string(c.row) + " delta: "),
              std::string::npos);
    EXPECT_EQ(w.lp.blc[c.row], c.lo);
    EXPECT_EQ(w.lp.buc[c.row], c.up);
    EXPECT_EQ(w.lp.bkc[c.row], lp.bkc[c.row]);
    EXPECT_EQ(w.stats.numpert, 1);
    EXPECT_EQ(w.stats.totpert, std::fabs(c.delta));
    EXPECT_EQ(prtest::joined(w.faults()), "");
    const prtest::Lp back = prtest::restored(w, prtest::LpSol(3, 2), KVR_SOL_STA_OPTIMAL);
    EXPECT_EQ(back.blc, lp.blc);
    EXPECT_EQ(back.buc, lp.buc);
  }
  // An equality moves as a whole.
  prtest::Env env;
  prtest::Lp lp = fixconlp();
  lp.row(0, 2, 2);
  prtest::Working w(env, lp);
  ASSERT_EQ(prlog_shiftconbound("caller.cpp", 5, &w.param, w.ctx, &w.stats, &w.work, 0, -5e-7), 0);
  EXPECT_EQ(w.lp.blc[0], 2 - 5e-7);
  EXPECT_EQ(w.lp.buc[0], 2 - 5e-7);
  // Neither a shift of zero nor a shift of a side the row does not have is accepted: row 1 has no
  // upper bound, so a positive shift has nothing to move.
  EXPECT_DEATH(prlog_shiftconbound("caller.cpp", 5, &w.param, w.ctx, &w.stats, &w.work, 0, 0.0),
               "Assertion failed at src/prslv/prlog");
  EXPECT_DEATH(prlog_shiftconbound("caller.cpp", 5, &w.param, w.ctx, &w.stats, &w.work, 1, 1e-7),
               "Assertion failed at src/prslv/prlog");
}

// Row 2 has no lower bound to be fixed at, and the message must carry the file and line handed in
// by the caller. An equality may not be fixed again either, since it has no single side left to
// choose.
TEST(PrlogFixConDeath, MissingBoundNamesTheCaller) {
  prtest::Env env;
  prtest::Working w(env, fixconlp());
  EXPECT_DEATH(prlog_fixconatbound("caller.cpp", 77, &w.param, w.ctx, nullptr, &w.stats, &w.work,
                                   2, 1),
               "File : caller.cpp.Line : 77.Msg. : i: 2");
  w.lp.row(0, 2, 2);
  EXPECT_DEATH(prlog_fixconatbound("caller.cpp", 77, &w.param, w.ctx, nullptr, &w.stats, &w.work,
                                   0, 1),
               "Assertion failed at src/prslv/prlog");
}

// x0 leaves the rows of boundlp at 2: rows 0, 1 and 3 take it into their
// bounds and activity bounds, cfix its row costs; the free row 2 keeps it.
TEST(PrlogFixVarInRows, RowsAbsorbTheColumn) {
  prtest::Env env;
  prtest::Working w(env, boundlp());
  w.lp.cc = {1, 0.5, 7, -1};
  std::vector<int32_t> rows;
  std::vector<double> vals;
  w.colof(0, &rows, &vals);
  w.lp.row(2, -kInf, kInf);
  prlog_fixvarinrows(&w.param, w.ctx, &w.stats, &w.work, 0, int32_t(rows.size()), 2.0,
                     rows.data(), vals.data());
  EXPECT_EQ(w.lp.bkx[0], KVR_BK_FX);
  EXPECT_EQ(w.lp.blx[0], 2);
  EXPECT_EQ(w.varnz[0], 0);
  EXPECT_EQ(w.lp.blc[0], 1 - 4);
  EXPECT_EQ(w.lp.buc[1], 5 + 6);
  EXPECT_EQ(w.lp.blc[3], -1 - 8);
  EXPECT_EQ(w.lp.buc[3], 1 - 8);
  EXPECT_EQ(w.ctx->cfix, 1 * 4 + 0.5 * -6 + -1 * 8);
  EXPECT_EQ(w.connz, (std::vector<int32_t>{1, 1, 0, 1}));
  EXPECT_EQ(prtest::joined(w.faults()), "");
  EXPECT_EQ(prslv_numreductions(w.ctx), 0);
  std::vector<int32_t> queued;
  for (int32_t i; prslv_popcon(&w.queue, &i);) queued.push_back(i);
  EXPECT_EQ(queued, (std::vector<int32_t>{0, 1, 3}));
}

// Row 0: x0 + 2 x1 >= 1; row 1: -x0 + x2 <= 4; x0 in [-1, 2], x1 <= 5,
// x2 free; costs in both rows.
prtest::Lp fixvarlp() {
  prtest::Lp lp(2, 3);
  lp.at(0, 0) = 1, lp.at(0, 1) = 2, lp.at(1, 0) = -1, lp.at(1, 2) = 1;
  lp.row(0, 1, kInf), lp.row(1, -kInf, 4);
  lp.col(0, -1, 2), lp.col(1, -kInf, 5), lp.col(2, -kInf, kInf);
  lp.cc = {1, 2};
  lp.cx = {1, -1, 0};
  return lp;
}

// Kind 11 fixes at the lower bound and kind 12 at the upper one. A free variable goes to zero with
// kind 17, whatever atlower says.
TEST(PrlogFixVar, AtABoundOrAtZero) {
  struct Case {
    int32_t j, atlower, kind;
    double v;
  } cases[] = {{0, 1, 11, -1}, {0, 0, 12, 2}, {1, 0, 12, 5}, {2, 1, 17, 0}, {2, 0, 17, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "x" << c.j << " kind " << c.kind);
    prtest::Env env;
    const prtest::Lp lp = fixvarlp();
    prtest::Working w(env, lp);
    // The original bounds and costs are saved before the first edit, because the release at the
    // end of the loop copies them back.
    ASSERT_EQ(prslv_saveorg(w.ctx), 0);
    w.param.updateprimal = w.param.updatedual = 1;
    prtest::KeptSol ks(2, 3, true, false);
    ks.xc = {3, 3};
    std::vector<int32_t> rows;
    std::vector<double> vals;
    w.colof(c.j, &rows, &vals);
    ASSERT_EQ(prlog_fixvar(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, 12, c.j,
                           int32_t(rows.size()), rows.data(), vals.data(), c.atlower, 0),
              0);
    EXPECT_EQ(reckinds(w.ctx), (std::vector<int32_t>{c.kind}));
    EXPECT_EQ(w.lp.bkx[c.j], KVR_BK_FX);
    EXPECT_EQ(w.lp.blx[c.j], c.v);
    EXPECT_EQ(w.lp.bux[c.j], c.v);
    EXPECT_EQ(prtest::joined(w.faults()), "");
    double cfix = 0;
    // Only the row costs enter the constant term, each times entry and value. The variable's own
    // cost is not part of it.
    for (int i = 0; i < 2; ++i) cfix += lp.cc[i] * lp.at(i, c.j) * c.v;
    EXPECT_EQ(w.ctx->cfix, cfix);
    EXPECT_EQ(w.lp.blc[0], 1 - lp.at(0, c.j) * c.v);
    EXPECT_EQ(w.lp.buc[1], 4 - lp.at(1, c.j) * c.v);
    EXPECT_EQ(ks.xx[c.j], c.v);
    // The kept activities lose the column's share just as the row bounds do, so both stay measured
    // without the fixed variable.
    EXPECT_EQ(ks.xc[1], 3 - lp.at(1, c.j) * c.v);
    EXPECT_EQ(ks.slx[c.j] - ks.sux[c.j], lp.cx[c.j]);

    // The optimum of the reduced problem, with the column's reduced cost
    // taken from its rows, is one of the problem restricted to x_j = v.
    const prtest::BruteResult red = prtest::brute_solve(prtest::current(w.ctx));
    // The reference is the original problem with x_j pinned to v, not the original itself: the fix
    // is applied here without any proof that v is optimal.
    prtest::Lp fixedlp = lp;
    fixedlp.col(c.j, c.v, c.v);
    const prtest::BruteResult truth = prtest::brute_solve(fixedlp);
    ASSERT_EQ(red.status, truth.status);
    if (red.status != prtest::LpStatus::Optimal) continue;
    prtest::LpSol s = red.sol;
    int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = 0;
    ASSERT_EQ(prtest::postsolve(w, s, &solsta, &prosta), 0);
    EXPECT_NEAR(lp.primalobj(s.xx), truth.obj, 1e-9);
    // Stationarity on the original columns; the sign of the restored
    // column's bound dual, and for a free column its reduced cost of zero,
    // are the caller's to justify.
    EXPECT_EQ(s.skx[c.j], c.kind == 11 ? KVR_SK_LOW : c.kind == 12 ? KVR_SK_UPR : KVR_SK_SUPBAS);
    for (int j = 0; j < 3; ++j) {
      if (j == c.j && c.kind == 17) continue;
      double r = s.slx[j] - s.sux[j] - lp.cx[j];
      for (int i = 0; i < 2; ++i) r += lp.at(i, j) * s.y[i];
      EXPECT_NEAR(r, 0, 1e-9) << j;
    }
    unreduce_release(&w.param, w.ctx);
    EXPECT_EQ(w.lp.bkx, lp.bkx);
  }
}

// First, a kept value must lie within tolx of the bound at which the variable is to be fixed, and
// this is asked only while keepprimal is set. Then the fix at the lower bound is undone with a
// reduced cost just below zero.
TEST(PrlogFixVar, ReducedCostAndKeptValues) {
  prtest::Env env;
  prtest::Working w(env, fixvarlp());
  prtest::KeptSol ks(2, 3, true, false);
  const double tolx = w.param.tolx;
  // A kept value 2 tolx above the lower bound refuses the fix there.
  w.param.keepprimal = 1;
  ks.xx[0] = -1 + 2 * tolx;
  EXPECT_EQ(prlog_fixvarallowed(&w.param, w.ctx, &ks.sol, 0, 1), 0);
  ks.xx[0] = -1 + tolx / 2;
  EXPECT_EQ(prlog_fixvarallowed(&w.param, w.ctx, &ks.sol, 0, 1), 1);
  EXPECT_EQ(prlog_fixvarallowed(&w.param, w.ctx, &ks.sol, 0, 0), 0);
  w.param.keepprimal = 0;
  EXPECT_EQ(prlog_fixvarallowed(&w.param, w.ctx, &ks.sol, 0, 0), 1);

  // The undo of kind 11 keeps the status at the bound and the reduced cost
  // as computed, even when it is slightly negative.
  std::vector<int32_t> rows;
  std::vector<double> vals;
  w.colof(0, &rows, &vals);
  ASSERT_EQ(prlog_fixvar(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, 0, 0, int32_t(rows.size()),
                         rows.data(), vals.data(), 1, 0),
            0);
  prtest::LpSol s(2, 3);
  // The undo subtracts each entry times its row dual from the column's dual: (0.5 - 1e-9) - 1 *
  // 0.5 = -1e-9. The result stays on the lower side with key LOW instead of moving to the upper
  // one. The value -1 also goes back into the activities, as 1 * -1 = -1 in row 0 and -1 * -1 = 1
  // in row 1.
  s.y = {0.5, 0};
  s.slx[0] = 0.5 - 1e-9;  // minus the rows' share 1 * 0.5
  int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = 0;
  ASSERT_EQ(prtest::postsolve(w, s, &solsta, &prosta), 0);
  EXPECT_EQ(s.skx[0], KVR_SK_LOW);
  EXPECT_NEAR(s.slx[0], -1e-9, 1e-15);
  EXPECT_EQ(s.sux[0], 0);
  EXPECT_EQ(s.xc[0], -1);
  EXPECT_EQ(s.xc[1], 1);
}

// ---- Implied bounds ----

// The bounds row r alone implies on x_j, from the definition: the row's side
// less the extreme activity of the rest of the row.
struct Implied {
  // A value means something only when its flag is set; a side the row does not imply keeps the
  // value 0.
  bool haslo = false, hasup = false;
  double lo = 0, up = 0;
};
// Recomputes the bounds from the coefficients alone, without the stored activity bounds, so it can
// serve as a reference for the code that uses them. A free row or a zero coefficient implies
// nothing.
Implied implied(const prtest::Lp &lp, int r, int j) {
  Implied b;
  const double a = lp.at(r, j);
  if (a == 0 || lp.bkc[r] == KVR_BK_FR) return b;
  // Sums the smallest or largest activity of the other unfixed variables. It answers false as soon
  // as one of them has no finite bound on the side needed, because the rest of the row then limits
  // nothing.
  auto rest = [&](bool smallest, double *sum) {
    *sum = 0;
    for (int k = 0; k < lp.n; ++k) {
      const double c = lp.at(r, k);
      if (k == j || c == 0 || lp.bkx[k] == KVR_BK_FX) continue;
      // The smallest activity takes the lower bound for a positive coefficient and the upper bound
      // for a negative one; the largest activity takes the opposite ones.
      const bool usel = (c > 0) == smallest;
      if (usel ? !prtest::haslo(lp.bkx[k]) : !prtest::hasup(lp.bkx[k])) return false;
      *sum += c * (usel ? lp.blx[k] : lp.bux[k]);
    }
    return true;
  };
  double s;
  // The lower side needs the largest rest. With 2 x + y >= 4 and y in [0, 1], the rest is at most
  // 1, so x >= (4 - 1) / 2 = 1.5. Dividing by a negative coefficient turns the inequality round,
  // so the result becomes an upper bound.
  if (prtest::haslo(lp.bkc[r]) && rest(false, &s)) {
    (a > 0 ? b.lo : b.up) = (lp.blc[r] - s) / a;
    (a > 0 ? b.haslo : b.hasup) = true;
  }
  // The upper side works the other way round, with the smallest rest, and gives an upper bound for
  // a positive coefficient.
  if (prtest::hasup(lp.bkc[r]) && rest(true, &s)) {
    (a > 0 ? b.up : b.lo) = (lp.buc[r] - s) / a;
    (a > 0 ? b.hasup : b.haslo) = true;
  }
  return b;
}

// The column search keeps the tightest bound (the first row on ties), and a
// variable is implied free by a row exactly when the row implies each of its
// bounds within tolx.
TEST(PrlogImpliedBounds, ColumnSearchAndImpliedFreeFromTheDefinition) {
  std::mt19937 rng(42);
  int found = 0, ties = 0, free = 0, notfree = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    prtest::Env env;
    prtest::Lp lp = prtest::random_lp(rng, 5, 4);
    // Ties would be rare among random rows, so every second round copies row 0, entries and
    // bounds, onto row 1. Both rows then imply the same bounds, and the search must report row 0.
    if (round % 2 == 1 && lp.m > 1) {  // a copy of row 0 ties with it
      for (int j = 0; j < lp.n; ++j) lp.at(1, j) = lp.at(0, j);
      lp.row(1, lp.blc[0], lp.buc[0]);
    }
    prtest::Working w(env, lp);
    for (int j = 0; j < lp.n; ++j) {
      if (lp.bkx[j] == KVR_BK_FX) continue;
      std::vector<int32_t> rows;
      std::vector<double> vals;
      w.colof(j, &rows, &vals);
      int32_t lowrow, uprow;
      double lower, upper;
      prlog_bestimpliedbounds(&w.param, w.ctx, w.rowlinear.data(), w.ncilax.data(),
                              w.nciuax.data(), w.lax.data(), w.uax.data(), j,
                              int32_t(rows.size()), rows.data(), vals.data(), &lowrow, &lower,
                              &uprow, &upper);
      // The number of rows stands for "no row found", and the bound then counts as 0. The search
      // is held to the same convention.
      int wantlow = lp.m, wantup = lp.m;
      double lo = 0, up = 0;
      for (int r = 0; r < lp.m; ++r) {
        const Implied b = implied(lp, r, j);
        if (b.haslo && wantlow < lp.m && b.lo == lo) ++ties;
        // The strict comparison is what keeps the first of several equal rows; with >= the copy in
        // row 1 would win.
        if (b.haslo && (wantlow == lp.m || b.lo > lo)) wantlow = r, lo = b.lo;
        if (b.hasup && (wantup == lp.m || b.up < up)) wantup = r, up = b.up;
        if (lp.at(r, j) == 0) continue;
        const bool want = (!prtest::haslo(lp.bkx[j]) || (b.haslo && b.lo >= lp.blx[j] - 1e-6)) &&
                          (!prtest::hasup(lp.bkx[j]) || (b.hasup && b.up <= lp.bux[j] + 1e-6));
        (want ? free : notfree) += 1;
        // This asks about one row at a time, unlike the column search: both bounds must come from
        // this very row, while the search may take them from two different ones.
        EXPECT_EQ(prlog_impliedfree(&w.param, w.ctx, w.ncilax.data(), w.nciuax.data(),
                                    w.lax.data(), w.uax.data(), lp.at(r, j), r, j),
                  want)
            << "row " << r << " x" << j;
      }
      found += wantlow < lp.m;
      EXPECT_EQ(lowrow, wantlow) << j;
      EXPECT_EQ(uprow, wantup) << j;
      EXPECT_EQ(lower, lo) << j;
      EXPECT_EQ(upper, up) << j;
    }
  }
  // These floors make sure that the random problems really reached found bounds, ties and both
  // answers of the test for implied freedom.
  EXPECT_GT(found, 100);
  EXPECT_GT(ties, 20);
  EXPECT_GT(free, 50);
  EXPECT_GT(notfree, 50);
}

// x + y = 2 with x free and y in [1, 1 + 5e-7]: the implied bounds of x are
// [1 - 5e-7, 1], at most tolx apart, so the key is FX; a row skipped by the
// column search (two infinite contributions on each side) implies nothing.
TEST(PrlogImpliedBounds, MeetingBoundsAndSkippedRows) {
  prtest::Lp lp(2, 3);
  lp.at(0, 0) = lp.at(0, 1) = 1, lp.at(1, 0) = lp.at(1, 2) = 1;
  lp.row(0, 2, 2), lp.row(1, 0, kInf);
  lp.col(1, 1, 1 + 5e-7);
  prtest::Env env;
  prtest::Working w(env, lp);
  int32_t key;
  double lo, up;
  // From y in [1, 1 + 5e-7], x = 2 - y lies in [1 - 5e-7, 1]. The key says fixed, but both bounds
  // come back as computed, not merged into one value.
  prlog_impliedbounds(&w.param, w.ctx, &w.work, 0, 0, 1.0, &key, &lo, &up);
  EXPECT_EQ(key, KVR_BK_FX);
  EXPECT_EQ(lo, 2 - (1 + 5e-7));
  EXPECT_EQ(up, 1);
  prlog_impliedbounds(&w.param, w.ctx, &w.work, 1, 0, 1.0, &key, &lo, &up);
  EXPECT_EQ(key, KVR_BK_FR);
  // Row 1 is the only row of x2, so nothing is found: both row positions are the row count 2 and
  // both bounds are 0.
  const int32_t rows[] = {1};
  const double vals[] = {1};
  int32_t lowrow, uprow;
  prlog_bestimpliedbounds(&w.param, w.ctx, w.rowlinear.data(), w.ncilax.data(), w.nciuax.data(),
                          w.lax.data(), w.uax.data(), 2, 1, rows, vals, &lowrow, &lo, &uprow, &up);
  EXPECT_EQ(lowrow, 2);
  EXPECT_EQ(uprow, 2);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(up, 0);
}

// ---- Empty rows ----

TEST(PrlogEmptyCon, RemovedOrCertified) {
  const double tolx = 1e-6;
  struct Case {
    const char *name;
    double lo, up;
    double y;  // 0: the row is removed
  } cases[] = {
      {"LO 1e-7", 1e-7, kInf, 0},
      {"FX 0", 0, 0, 0},
      {"FR", -kInf, kInf, 0},
      {"RA [-1e-7, 1]", -1e-7, 1, 0},
      {"LO 1", 1, kInf, 1 / (1 - tolx)},
      {"FX 3", 3, 3, 1 / (3 - tolx)},
      {"UP -2", -kInf, -2, -1 / (2 - tolx)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Row 1 is the empty one; row 0 is x0 + x1 >= 1 with x in [0, 2]^2.
    prtest::Lp lp(2, 2);
    lp.at(0, 0) = lp.at(0, 1) = 1;
    lp.row(0, 1, kInf), lp.row(1, c.lo, c.up);
    lp.col(0, 0, 2), lp.col(1, 0, 2);
    lp.cc = {0, 1.5};
    prtest::Env env;
    prtest::Working w(env, lp);
    prtest::KeptSol ks(2, 2);
    ASSERT_EQ(prlog_emptycon(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, w.lax.data(),
                             w.uax.data(), 1),
              0);
    if (c.y == 0) {
      EXPECT_EQ(w.stats.prosta, 0);
      EXPECT_EQ(reckinds(w.ctx), (std::vector<int32_t>{1}));
      EXPECT_EQ(w.lp.bkc[1], KVR_BK_FR);
      EXPECT_EQ(prtest::joined(w.faults()), "");
      // The removed row comes back with its cost as its dual.
      prtest::LpSol s(2, 2);
      int32_t solsta = KVR_SOL_STA_OPTIMAL, prosta = 0;
      ASSERT_EQ(prtest::postsolve(w, s, &solsta, &prosta), 0);
      EXPECT_EQ(s.y[1], -1.5);
      EXPECT_EQ(s.skc[1], c.lo == c.up ? KVR_SK_FIX : KVR_SK_SUPBAS);
      continue;
    }
    EXPECT_EQ(w.stats.prosta, PRSLV_PRO_PRIMINFEAS);
    EXPECT_EQ(prslv_numreductions(w.ctx), 0);
    EXPECT_EQ(ks.sol.solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
    EXPECT_EQ(ks.sol.bsolsta, KVR_SOL_STA_PRIM_INFEAS_CER);
    EXPECT_DOUBLE_EQ(ks.y[1], c.y);
    EXPECT_EQ(ks.skc[1], c.lo == c.up ? KVR_SK_FIX : c.y > 0 ? KVR_SK_LOW : KVR_SK_UPR);
    EXPECT_EQ(ks.skx, (std::vector<int32_t>{KVR_SK_SUPBAS, KVR_SK_SUPBAS}));
    // The basic block needs as many basic entries as there are rows. The certifying row 1 is left
    // out of the basis here only as far as row 0 is concerned, which must be basic while both
    // variables sit at their lower bounds.
    EXPECT_EQ(ks.bskc[0], KVR_SK_BAS);
    EXPECT_EQ(ks.bskx, (std::vector<int32_t>{KVR_SK_LOW, KVR_SK_LOW}));
    EXPECT_EQ(prtest::joined(prtest::farkas_faults(lp, ks.general())), "");
    EXPECT_EQ(prtest::joined(prtest::farkas_faults(lp, ks.basic())), "");
  }
}

// ---- Certificates ----

TEST(PrlogCertificates, CrossedRangedVariable) {
  struct Case {
    double lo, up;
    bool infeasible;
  } cases[] = {{3, 2, true}, {2 + 1e-7, 2, false}, {2, 3, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lo);
    prtest::Lp lp = fixconlp();
    lp.bkx[1] = KVR_BK_RA, lp.blx[1] = c.lo, lp.bux[1] = c.up;
    prtest::Env env;
    prtest::Working w(env, lp);
    prtest::KeptSol ks(3, 2);
    ks.y = {5, 5, 5};
    ASSERT_EQ(prlog_rangedvarinfeas(&w.param, w.ctx, &ks.sol, &w.stats, 1), 0);
    if (!c.infeasible) {
      EXPECT_EQ(w.stats.prosta, 0);
      EXPECT_EQ(ks.y, (std::vector<double>{5, 5, 5}));
      continue;
    }
    EXPECT_EQ(w.stats.prosta, PRSLV_PRO_PRIMINFEAS);
    EXPECT_EQ(ks.sol.solsta, KVR_SOL_STA_PRIM_INFEAS_CER);
    EXPECT_EQ(ks.skx, (std::vector<int32_t>{KVR_SK_LOW, KVR_SK_LOW}));
    EXPECT_EQ(ks.skc, (std::vector<int32_t>{KVR_SK_LOW, KVR_SK_LOW, KVR_SK_UPR}));
    // A dual of 1 on both bounds of x1 cancels in the reduced cost, so no row takes part, and the
    // bounds yield 1 * 3 - 1 * 2 = 1 > 0, which no feasible problem allows.
    EXPECT_EQ(ks.slx, (std::vector<double>{0, 1}));
    EXPECT_EQ(ks.sux, (std::vector<double>{0, 1}));
    EXPECT_EQ(ks.y, (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(ks.bskc, std::vector<int32_t>(3, KVR_SK_BAS));
    EXPECT_EQ(prtest::joined(prtest::farkas_faults(lp, ks.general())), "");
    EXPECT_EQ(prtest::joined(prtest::farkas_faults(lp, ks.basic())), "");
  }
}

// min -x0 over x0 >= 0 with row 0: x0 + x1 >= 1 (absorbed by itself), row 1:
// 2 x0 - x2 = 3 (absorbed by its column singleton x2), row 2: -x0 + x3 - x4
// <= 5 (absorbed by itself), row 3 free; x1 in [0, 1], x2 and x4 free, x3 >= 0.
struct RayFixture {
  RayFixture() : lp(4, 5) {
    lp.at(0, 0) = 1, lp.at(0, 1) = 1;
    lp.at(1, 0) = 2, lp.at(1, 2) = -1;
    lp.at(2, 0) = -1, lp.at(2, 3) = 1, lp.at(2, 4) = -1;
    lp.at(3, 0) = 7;
    lp.row(0, 1, kInf), lp.row(1, 3, 3), lp.row(2, -kInf, 5);
    lp.col(0, 0, kInf), lp.col(1, 0, 1), lp.col(3, 0, kInf);
    lp.cx = {-1, 0, 0, -1, 0};
  }
  prtest::Lp lp;
  // Declared ahead of the position arrays because their initialisers read it.
  const int32_t none = 4 + 5;
  std::vector<int32_t> gly{0, 4 + 2, 4 + 4, none}, guy{none, none, 2, none};
  std::vector<double> glyval{-1, -1, -1, 0}, guyval{0, 0, -1, 0};
};

// Raising x0 by 1 lifts row 0 by 1, which its open upper side takes. Row 1 would rise by 2, so x2
// with coefficient -1 moves by 2 and the equality stays at 0. Row 2 falls by 1, which its open
// lower side takes. The cost of -1 on x0 makes this direction improve without end.
TEST(PrlogCertificates, ImprovingDirections) {
  RayFixture f;
  prtest::Env env;
  prtest::Working w(env, f.lp);
  prtest::KeptSol ks(4, 5);
  std::vector<int32_t> rows;
  std::vector<double> vals;
  w.colof(0, &rows, &vals);
  ASSERT_EQ(prlog_vardualinfeas(&w.param, w.ctx, &ks.sol, &w.stats, 1.0, &w.work, 0,
                                int32_t(rows.size()), rows.data(), vals.data(), f.gly.data(),
                                f.guy.data(), f.glyval.data(), f.guyval.data()),
            0);
  EXPECT_EQ(w.stats.prosta, PRSLV_PRO_DUALINFEAS);
  EXPECT_EQ(ks.sol.prosta, KVR_PRO_STA_DUAL_INFEAS);
  EXPECT_EQ(ks.sol.solsta, KVR_SOL_STA_DUAL_INFEAS_CER);
  EXPECT_EQ(ks.xx, (std::vector<double>{1, 0, 2, 0, 0}));
  EXPECT_EQ(ks.xc, (std::vector<double>{1, 0, -1, 0}));
  EXPECT_EQ(ks.skx, (std::vector<int32_t>{KVR_SK_SUPBAS, KVR_SK_LOW, KVR_SK_SUPBAS, KVR_SK_LOW,
                                          KVR_SK_SUPBAS}));
  EXPECT_EQ(ks.skc,
            (std::vector<int32_t>{KVR_SK_SUPBAS, KVR_SK_FIX, KVR_SK_SUPBAS, KVR_SK_SUPBAS}));
  EXPECT_EQ(prtest::joined(prtest::ray_faults(f.lp, ks.xx)), "");
  // The basic block: the singleton x2 takes row 1's place in the basis.
  EXPECT_EQ(ks.bxx, ks.xx);
  EXPECT_EQ(ks.bskx[2], KVR_SK_BAS);
  // Three rows and x2 are basic, which again makes four entries for four rows.
  EXPECT_EQ(ks.bskc, (std::vector<int32_t>{KVR_SK_BAS, KVR_SK_FIX, KVR_SK_BAS, KVR_SK_BAS}));
  EXPECT_EQ(prtest::joined(prtest::ray_faults(f.lp, ks.bxx)), "");

  // x3 alone in row 2 moves up; the free singleton x4 absorbs it.
  prtest::KeptSol ks2(4, 5);
  // The rise of x3 adds 1 to row 2, whose upper bound is in the way, so x4 with coefficient -1
  // rises by 1 too. x4 becomes basic in place of the row, which is put at its upper bound.
  ASSERT_EQ(prlog_singletonvardualinfeas(&w.param, w.ctx, &ks2.sol, &w.stats, 1.0, 1.0, -1.0, 0.0,
                                         w.varnz.data(), 2, 3, 4 + 4, f.none),
            0);
  EXPECT_EQ(ks2.xx, (std::vector<double>{0, 0, 0, 1, 1}));
  EXPECT_EQ(prtest::joined(prtest::ray_faults(f.lp, ks2.xx)), "");
  EXPECT_EQ(ks2.bskx[4], KVR_SK_BAS);
  EXPECT_EQ(ks2.bskc[2], KVR_SK_UPR);
}

TEST(PrlogCertificatesDeath, MissingOrBrokenPositions) {
  RayFixture f;
  prtest::Env env;
  prtest::Working w(env, f.lp);
  prtest::KeptSol ks(4, 5);
  std::vector<int32_t> rows;
  std::vector<double> vals;
  w.colof(0, &rows, &vals);
  // Moving down, row 0 needs guy, which is none.
  EXPECT_DEATH(prlog_vardualinfeas(&w.param, w.ctx, &ks.sol, &w.stats, -1.0, &w.work, 0,
                                   int32_t(rows.size()), rows.data(), vals.data(), f.gly.data(),
                                   f.guy.data(), f.glyval.data(), f.guyval.data()),
               "i: 0 j: 0 pos: 9");
  // A zero coefficient at a named position could never absorb the change of the row, so it is
  // fatal. The message shows position 6, which is 4 + 2, that is x2 in row 1.
  f.glyval[1] = 0;
  EXPECT_DEATH(prlog_vardualinfeas(&w.param, w.ctx, &ks.sol, &w.stats, 1.0, &w.work, 0,
                                   int32_t(rows.size()), rows.data(), vals.data(), f.gly.data(),
                                   f.guy.data(), f.glyval.data(), f.guyval.data()),
               "gly p: 6 aip: 0.0+e\\+00 i: 1");
  // An absorbing variable must have its only entry in the row; a count of 2 means that moving it
  // would disturb another row.
  w.varnz[4] = 2;
  EXPECT_DEATH(prlog_singletonvardualinfeas(&w.param, w.ctx, &ks.sol, &w.stats, 1.0, 1.0, -1.0,
                                            0.0, w.varnz.data(), 2, 3, 4 + 4, f.none),
               "varnz\\[4\\]: 2");
}

// Three ACCs over five variables (a quadratic cone on x0..x2, a linear item
// on x3, x4, an exponential cone on x2..x4) and two rows.
struct AccFixture {
  // Building the working problem calls makelp, which fills the member lp and returns a copy. The
  // member lp must therefore be declared before w, and it remains the untouched original for
  // comparison.
  explicit AccFixture(prtest::Env &env) : lp(2, 5), w(env, makelp()) {
    acc = afcoco_create(env.sys, env.menv, 5, 4, 10);
    const int64_t q[] = {0, 1, 2}, l[] = {3, 4}, e[] = {2, 3, 4};
    afcoco_append(acc, AFCOCO_TYPE_QUAD, 3, nullptr, q);
    afcoco_append(acc, AFCOCO_TYPE_RPLUS, 2, nullptr, l);
    afcoco_append(acc, AFCOCO_TYPE_PEXP, 3, nullptr, e);
    w.ctx->afcoco = acc;
  }
  // Frees the ACC arrays that the certificate writers allocated in the kept solution. It needs the
  // context, which is still alive here because w is destroyed after this body.
  ~AccFixture() {
    prlog_solaccfree(w.ctx->sys, w.ctx->mathenv, &ks.sol);
    afcoco_free(&acc);
  }
  prtest::Lp makelp() {
    lp.at(0, 0) = 1, lp.at(0, 1) = 2, lp.at(1, 2) = -1, lp.at(1, 4) = 3;
    lp.row(0, 1, kInf), lp.row(1, 0, 4);
    lp.col(0, 0, kInf), lp.col(1, -kInf, 2), lp.col(3, 1, 1), lp.col(4, 0, 5);
    return lp;
  }
  prtest::Lp lp;
  prtest::Working w;
  prtest::KeptSol ks{2, 5, true, false};
  afcoco *acc = nullptr;
};

// The four writers share one signature and are run on the same cone and vector. Starting xx at 9
// shows that the old solution is cleared first. The ACC in question gets status 8 or 7, depending
// on the certificate, while ACC 2 keeps the 8 that a reset gives.
TEST(PrlogCertificates, FromAnAcc) {
  const double v[] = {2, 1, -1};
  struct Case {
    const char *name;
    int32_t (*fn)(const prslv_param *, prslv_ctx *, prslv_sol *, prslv_stats *, int64_t,
                  const double *);
    int32_t prosta, solsta, statusacc;
    bool primal;
  } cases[] = {
      {"primal infeasible", prlog_accprimalinfeas, KVR_PRO_STA_PRIM_INFEAS,
       KVR_SOL_STA_PRIM_INFEAS_CER, 8, true},
      {"primal ill-posed", prlog_accprimalillposed, KVR_PRO_STA_ILL_POSED,
       KVR_SOL_STA_PRIM_ILLPOSED_CER, 8, true},
      {"dual ill-posed", prlog_accdualillposed, KVR_PRO_STA_ILL_POSED,
       KVR_SOL_STA_DUAL_ILLPOSED_CER, 7, false},
      {"dual infeasible", prlog_accdualinfeas, KVR_PRO_STA_DUAL_INFEAS,
       KVR_SOL_STA_DUAL_INFEAS_CER, 7, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prtest::Env env;
    AccFixture f(env);
    f.ks.xx = {9, 9, 9, 9, 9};
    ASSERT_EQ(c.fn(&f.w.param, f.w.ctx, &f.ks.sol, &f.w.stats, 0, v), 0);
    EXPECT_EQ(f.w.stats.prosta, c.prosta);
    EXPECT_EQ(f.ks.sol.prosta, c.prosta);
    EXPECT_EQ(f.ks.sol.solsta, c.solsta);
    const prslv_sol &s = f.ks.sol;
    EXPECT_EQ(s.statusacc[s.statusacc_p[0]], c.statusacc);
    EXPECT_EQ(s.statusacc[s.statusacc_p[2]], 8);
    const std::vector<double> doty(s.doty + s.doty_p[0], s.doty + s.doty_p[0] + 3);
    if (c.primal) {
      // The ACC's dual, negated onto its members' bound duals.
      EXPECT_EQ(doty, (std::vector<double>{2, 1, -1}));
      // A positive dual goes to the upper side of its variable and a negative one to the lower
      // side, so 2, 1, -1 becomes 2 and 1 on sux and 1 on slx. x1 has an upper bound and is keyed
      // UPR; x0 has none and stays SUPBAS.
      EXPECT_EQ(f.ks.slx, (std::vector<double>{0, 0, 1, 0, 0}));
      EXPECT_EQ(f.ks.sux, (std::vector<double>{2, 1, 0, 0, 0}));
      EXPECT_EQ(f.ks.xx, std::vector<double>(5, 0.0));
      EXPECT_EQ(f.ks.skx, (std::vector<int32_t>{KVR_SK_SUPBAS, KVR_SK_UPR, KVR_SK_SUPBAS,
                                                KVR_SK_FIX, KVR_SK_SUPBAS}));
      EXPECT_EQ(f.ks.skc, (std::vector<int32_t>{KVR_SK_SUPBAS, KVR_SK_SUPBAS}));
    } else {
      // The members move by v, the rows by their columns.
      EXPECT_EQ(doty, std::vector<double>(3, 0.0));
      EXPECT_EQ(f.ks.xx, (std::vector<double>{2, 1, -1, 0, 0}));
      // The activities follow from the entries: 1 * 2 + 2 * 1 = 4 in row 0 and -1 * -1 = 1 in row
      // 1.
      EXPECT_EQ(f.ks.xc, (std::vector<double>{4, 1}));
      EXPECT_EQ(f.ks.skx, (std::vector<int32_t>{KVR_SK_SUPBAS, KVR_SK_UPR, KVR_SK_SUPBAS,
                                                KVR_SK_FIX, KVR_SK_LOW}));
      EXPECT_EQ(f.ks.skc, (std::vector<int32_t>{KVR_SK_SUPBAS, KVR_SK_UPR}));
    }
  }
}

// ACC 1 is a linear item, and these writers accept cones only. They also write no basic block, so
// a kept solution that claims to have one is fatal.
TEST(PrlogCertificatesDeath, AccWritersCheckTheirInput) {
  const double v[] = {1, 1};
  prtest::Env env;
  AccFixture f(env);
  EXPECT_DEATH(prlog_accprimalinfeas(&f.w.param, f.w.ctx, &f.ks.sol, &f.w.stats, 1, v),
               "acc type: 0");
  EXPECT_DEATH(prlog_accdualinfeas(&f.w.param, f.w.ctx, &f.ks.sol, &f.w.stats, 1, v),
               "acc type: 0");
  f.ks.sol.hasbas = 1;
  EXPECT_DEATH(prlog_accprimalinfeas(&f.w.param, f.w.ctx, &f.ks.sol, &f.w.stats, 0, v),
               "Assertion failed at src/prslv/prlog");
}

}  // namespace prlog_test
