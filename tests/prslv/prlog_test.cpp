#include "prslv/prlog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpub/systime.h"
#include "math/mathenv.h"
#include "optimize/afcoco.h"
#include "presolve/env.h"
#include "presolve/working.h"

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

}  // namespace prlog_test
