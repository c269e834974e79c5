#include "prslv/prlog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpub/systime.h"
#include "math/mathenv.h"
#include "optimize/afcoco.h"
#include "presolve/env.h"
#include "presolve/run.h"
#include "presolve/working.h"
#include "prslv/prslvstk.h"

namespace prlog_test {

using prtest::kInf;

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

const char *names(void *, int32_t kind, int64_t k) {
  static const std::string longname(40, 'n');
  if (kind == 0 && k == 3) return "row3";
  if (kind == 1 && k == 5) return longname.c_str();
  return nullptr;
}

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
  prlog_logvar(&c.param, c.ctx, 0, 0, PRLOG_PERTURBED, 5, 0, 0, 9);
  EXPECT_NE(env.printed.find(" " + std::string(31, 'n') + " perturbed  bk: UN bl: NONE"),
            std::string::npos)
      << env.printed;
  // Nothing at or above the log level.
  env.printed.clear();
  prlog_logcon(&c.param, c.ctx, 4, 1, PRLOG_CURRENT, 0, 0, 0, KVR_BK_FX);
  prlog_printf(&c.param, c.ctx, 4, "x");
  EXPECT_EQ(env.printed, "");
}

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
  explicit ConicSol(prtest::Env &env) : c(env, 2, 5) {
    acc = afcoco_create(env.sys, env.menv, 5, 4, 10);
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
  ~ConicSol() {
    prlog_solaccfree(c.ctx->sys, c.ctx->mathenv, &sol);
    afcoco_free(&acc);
  }
  Ctx c;
  afcoco *acc = nullptr;
  prslv_sol sol{};
  std::vector<int32_t> bkc{KVR_BK_UP, KVR_BK_FX}, bkx{KVR_BK_LO, KVR_BK_UP, KVR_BK_FX, KVR_BK_FR, KVR_BK_RA};
  std::vector<int32_t> bardim{2, 1};
  std::vector<int32_t> skc = std::vector<int32_t>(2, -1), skx = std::vector<int32_t>(5, -1);
  std::vector<double> xc = std::vector<double>(2, 1.0), y = xc, slc = xc, suc = xc;
  std::vector<double> xx = std::vector<double>(5, 1.0), slx = xx, sux = xx;
  std::vector<double> barx = std::vector<double>(4, 1.0), bars = barx;
};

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
  EXPECT_EQ(s.sol.numstatusacc, 4);
  EXPECT_EQ(s.sol.numdoty, 8);
  EXPECT_EQ((std::vector<int64_t>(s.sol.statusacc_p, s.sol.statusacc_p + 3)), (std::vector<int64_t>{0, 1, 3}));
  EXPECT_EQ((std::vector<int64_t>(s.sol.doty_p, s.sol.doty_p + 3)), (std::vector<int64_t>{0, 3, 5}));
  EXPECT_EQ((std::vector<int32_t>(s.sol.statusacc, s.sol.statusacc + 4)), (std::vector<int32_t>(4, 8)));
  for (int k = 0; k < 8; ++k) EXPECT_EQ(s.sol.doty[k], 0.0);

  // An ACC appended later is registered behind the others, which keep their place.
  s.sol.doty[0] = 5;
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
  for (int64_t limit = 0; limit < 30; ++limit) {
    prtest::Env env(limit);
    if (!env.ok) continue;
    prslv_sol sol{};
    if (prlog_solaccgrow(env.sys, env.menv, nullptr, &sol, 3, 4, 5) != 0) {
      prlog_solaccfree(env.sys, env.menv, &sol);
      continue;
    }
    sol.numacc = 3, sol.numstatusacc = 4, sol.numdoty = 5;
    for (int k = 0; k < 3; ++k) sol.statusacc_p[k] = 10 + k, sol.doty_p[k] = 20 + k;
    for (int k = 0; k < 4; ++k) sol.statusacc[k] = k + 1;
    for (int k = 0; k < 5; ++k) sol.doty[k] = k + 0.5;
    const int32_t r = prlog_solaccgrow(env.sys, env.menv, nullptr, &sol, 2, 3, 4);
    failures += r != 0;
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
  EXPECT_GT(failures, 0);
}

// Variable 0 of a problem with rows of both signs and a free row.
prtest::Lp boundlp() {
  prtest::Lp lp(4, 3);
  lp.at(0, 0) = 2, lp.at(1, 0) = -3, lp.at(2, 0) = 1, lp.at(3, 0) = 4;
  lp.at(0, 1) = 1, lp.at(1, 2) = 1, lp.at(3, 2) = -1;
  lp.row(0, 1, kInf), lp.row(1, -kInf, 5), lp.row(2, -kInf, kInf), lp.row(3, -1, 1);
  lp.col(0, 1, kInf), lp.col(1, -2, 3), lp.col(2, -kInf, 4);
  return lp;
}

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
    prslv_queueinit(w.ctx, &w.queue);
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
  prlog_updatecolact(&w.param, w.ctx, &w.work, 0, int32_t(rows.size()), rows.data(), -kInf, kInf,
                     vals.data(), KVR_BK_FR);
  EXPECT_EQ(w.ncilax[0], lo0 + 1);
  EXPECT_EQ(w.nciuax[1], up1 + 1);
  EXPECT_EQ(w.lax[0], lax0 - 2 * -3.0);
}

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
  w.lp.col(2, -kInf, kInf);
  w.stats.numupvaraft -= 1, w.stats.numfrvaraft += 1;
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
  prslv_work counts = w.work;
  counts.ncilax = nullptr;
  return prtest::joined(prtest::invariant_faults(w.ctx, &counts, &w.stats));
}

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
  lp.cc = {1, 0};
  return lp;
}

struct SingletonCase {
  const char *name;
  double a, rowlo, rowup, collo, colup;
  std::vector<int32_t> kinds;
  int32_t key;  // of x0 afterwards
  double lo, up;
  int32_t prosta;
};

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
  ASSERT_EQ(spmat_transpose(w.acol, nullptr, 0, 0, &acolt), 1);
  w.connz[0] = 2;  // a free row still counts its entries before it is removed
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
  ASSERT_EQ(prlog_removecon(&w.param, w.ctx, &ks.sol, &w.stats, &w.work, 0, 2, cols, vals, 1, 0,
                            &refused), 0);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(reckinds(w.ctx), (std::vector<int32_t>{2}));
  EXPECT_EQ(w.lp.bkc[0], KVR_BK_UP);
  EXPECT_EQ(w.lp.buc[0], 4);
  EXPECT_EQ(prtest::joined(w.faults()), "");
}

}  // namespace prlog_test
