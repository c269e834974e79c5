// The classic simplex driver called directly, and its decisions: the
// variant chosen without and with a starting basis, the dualization rule,
// the repair of a given start; the driver's handling of ranged rows with
// equal bounds, the presolve switch, caller buffers, the hot-start mode and
// the problem without constraints.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "simplex/bsimplex.h"
#include "simplex/simplexchoice.h"
#include "simplex/simplexopt.h"
#include "simplextest.h"

namespace simplexopttest {

using simplextest::Column;
using simplextest::Env;
using simplextest::Matrix;

TEST(SimplexChoice, VariantWithoutAndWithABasis) {
  struct Case {
    int32_t hasbasis, m, n;
    simplex_startmeasure ms;
    int32_t want;
  };
  simplex_startmeasure zero{};
  simplex_startmeasure dualinf{};
  dualinf.dcount = 3, dualinf.dsum = 2.0;
  simplex_startmeasure both{};
  both.pcount = 2, both.psum = 5.0, both.dcount = 1, both.dsum = 0.5;
  simplex_startmeasure superb = both;
  superb.nbasicd = 2;
  const Case cases[] = {
      {0, 10, 2000, zero, 1},     // wide: (n + 1) / (m + 1) > 100
      {0, 100, 40, dualinf, 2},   // tall: m > 2n, whatever the sums
      {0, 50, 60, dualinf, 1},    // primal feasible slack start, dual infeasible
      {0, 50, 60, zero, 2},
      {1, 50, 60, dualinf, 1},    // no primal infeasibility: primal
      {1, 50, 60, both, 2},       // psum pcount >= (nbasicd + 1) dsum dcount
      {1, 50, 60, superb, 1},     // no superbasic, basic duals off: primal
  };
  for (const Case &c : cases)
    EXPECT_EQ(simplex_pickvariant(c.hasbasis, c.m, c.n, &c.ms), c.want)
        << c.hasbasis << " " << c.m << "x" << c.n;
}

// The choice without a start measures the slack basis with every variable
// on a bound: a nonbasic entry's cost counts by its bound key, so a ranged
// variable's adds nothing. One row x0 + ... + x11 <= 100, feasible at the
// bounds; n > 10 m, so a dual infeasibility alone picks the primal.
TEST(SimplexChoice, ColdStartMeasuresNonbasicCostsByBoundKey) {
  struct Case {
    int32_t bk;
    double lo, up, cost;
    int32_t want;
  };
  const Case cases[] = {
      {SIMPLEX_BK_RA, 0, 1, -1, 2},     // ranged at its lower bound: nothing counts
      {SIMPLEX_BK_FX, 1, 1, -1, 2},
      {SIMPLEX_BK_LO, 0, 1e30, -1, 1},  // a lower bound and a falling cost
      {SIMPLEX_BK_UP, -1e30, 0, 1, 1},
      {SIMPLEX_BK_FR, -1e30, 1e30, 1, 1},
      {SIMPLEX_BK_LO, 0, 1e30, 1, 2},   // dual feasible
  };
  for (const Case &k : cases) {
    Env env;
    constexpr int32_t n = 12;
    Matrix A(env, 1, std::vector<Column>(n, Column{std::pair<int32_t, double>{0, 1.0}}));
    simplex_param p;
    simplex_defaultparam(&p);
    p.optimizer = 0;
    simplex_info info;
    simplex_resetinfo(env.sys, &info);
    bsimplex *bo = bsimplex_create(env.sys, &p, 1);
    ASSERT_NE(bo, nullptr);
    std::vector<int32_t> bkc = {SIMPLEX_BK_UP}, bkx(n, k.bk), skc(1), skx(n);
    std::vector<double> blc = {-1e30}, buc = {100}, blx(n, k.lo), bux(n, k.up), cc = {0},
                        c(n, k.cost), xc(1), xx(n), y(1), slc(1), suc(1), slx(n), sux(n),
                        xb(2), resid(1);
    simplex_chooseoptimizer(env.sys, &p, &info, 1, n, cc.data(), c.data(), A.a, bkc.data(),
                            blc.data(), buc.data(), bkx.data(), blx.data(), bux.data(),
                            skc.data(), skx.data(), xc.data(), xx.data(), y.data(), slc.data(),
                            suc.data(), slx.data(), sux.data(), bo, xb.data(), resid.data(), 0,
                            nullptr, 0, nullptr);
    EXPECT_EQ(p.optimizer, k.want) << "bound key " << k.bk << " cost " << k.cost;
    bsimplex_free(&bo);
  }
}

TEST(SimplexChoice, DualizationRule) {
  simplex_param p;
  simplex_defaultparam(&p);
  int32_t opt = 0;
  EXPECT_EQ(simplex_dualizeprecheck(&p, 10, 20, &opt), 2);  // the sizes decide
  p.solveform = 2;
  EXPECT_EQ(simplex_dualizeprecheck(&p, 10, 20, &opt), 1);
  EXPECT_EQ(simplex_dualizeprecheck(&p, 0, 20, &opt), 0);
  p.solveform = 1;
  EXPECT_EQ(simplex_dualizeprecheck(&p, 10, 20, &opt), 0);
  p.solveform = 0;
  p.maxiter[0] = 999;
  EXPECT_EQ(simplex_dualizeprecheck(&p, 10, 20, &opt), 0);
  p.maxiter[0] = 1000;
  p.switchoptimizer = 1;
  p.optimizer = 1;
  EXPECT_EQ(simplex_dualizeprecheck(&p, 10, 20, &opt), 2);
  EXPECT_EQ(opt, 2);

  simplex_info info{};
  simplex_defaultparam(&p);
  // Rule 0.7 (no start): a dual no smaller keeps, one smaller both ways dualizes.
  info.dualchoice = 3;
  EXPECT_EQ(simplex_dualizeverdict(&p, &info, 0, 100, 100, 90, 90, 0), 0);
  EXPECT_EQ(simplex_dualizeverdict(&p, &info, 0, 100, 100, 50, 50, 0), 1);
  EXPECT_EQ(info.dualchoice, 1);
  // Rule 0.6 (a start): a mixed shape with md/m >= 0.3 follows the verdict before.
  p.hotstart = 6;
  info.dualchoice = 3;
  EXPECT_EQ(simplex_dualizeverdict(&p, &info, 0, 100, 100, 50, 80, 0), 0);
  info.dualchoice = 1;
  EXPECT_EQ(simplex_dualizeverdict(&p, &info, 0, 100, 100, 50, 80, 0), 1);
  // Keep for the primal with a primal feasible start.
  p.hotstart = 4;
  EXPECT_EQ(simplex_dualizeverdict(&p, &info, 1, 100, 100, 10, 10, 0), 0);
}

// Keys the bound keys cannot have are repaired and placed by the value;
// the measures count what the point violates.
TEST(SimplexChoice, StartAnalysis) {
  Env env;
  // x0 in [0, 4], x1 >= 1, x2 fixed at 2; row x0 + x1 + x2 in [0, 10].
  Matrix A(env, 1, {{{0, 1.0}}, {{0, 1.0}}, {{0, 1.0}}});
  simplex_param p;
  simplex_defaultparam(&p);
  p.hotstart = 6;
  std::vector<int32_t> bkc = {SIMPLEX_BK_RA}, bkx = {SIMPLEX_BK_RA, SIMPLEX_BK_LO,
                                                     SIMPLEX_BK_FX};
  std::vector<double> blc = {0}, buc = {10}, blx = {0, 1, 2}, bux = {4, 1e30, 2};
  std::vector<double> cc = {0}, c = {1, 1, 1};
  std::vector<int32_t> skc = {SIMPLEX_SK_UP},
                       skx = {SIMPLEX_SK_BS, SIMPLEX_SK_UP, SIMPLEX_SK_UN};
  std::vector<double> xc = {9}, xx = {5, 0.5, 7}, y = {0}, slc = {0}, suc = {0},
                      slx = {0, 0, 0}, sux = {0, 0, 0}, resid(1);
  simplex_startmeasure ms{};
  simplex_analysestart(env.sys, &p, 1, 3, cc.data(), c.data(), A, bkc.data(), blc.data(),
                       buc.data(), bkx.data(), blx.data(), bux.data(), skc.data(), skx.data(),
                       xc.data(), xx.data(), y.data(), slc.data(), suc.data(), slx.data(),
                       sux.data(), resid.data(), &ms);
  EXPECT_EQ(skc[0], SIMPLEX_SK_UP);  // kept, moved to its bound
  EXPECT_EQ(xc[0], 10.0);
  EXPECT_EQ(skx[0], SIMPLEX_SK_BS);  // basic: kept with its value
  EXPECT_EQ(skx[1], SIMPLEX_SK_LO);  // UP without an upper bound: placed by its value
  EXPECT_EQ(xx[1], 1.0);
  EXPECT_EQ(skx[2], SIMPLEX_SK_FX);
  EXPECT_EQ(xx[2], 2.0);
  EXPECT_EQ(ms.pcount, 1);  // x0 = 5 above 4
  EXPECT_DOUBLE_EQ(ms.psum, 1.0);
  EXPECT_DOUBLE_EQ(resid[0], 5 + 1 + 2 - 10);  // A xx - xc
  EXPECT_EQ(ms.nbasicd, 1);  // x0 basic with reduced cost 1
  EXPECT_EQ(ms.nsuperbasic, 0);
  EXPECT_EQ(slx[0], 1.0);  // the reduced costs split into the lower duals
  EXPECT_EQ(p.nonsingular, 1);
}

// A small LP for the driver: min x0 + x1 with x0 + x1 = 2 as a ranged row of
// equal bounds, x0 - x1 <= 1, x >= 0.
struct Small {
  Env env;
  Matrix A{env, 2, {{{0, 1.0}, {1, 1.0}}, {{0, 1.0}, {1, -1.0}}}};
  std::vector<int32_t> bkc = {SIMPLEX_BK_RA, SIMPLEX_BK_UP}, bkx = {SIMPLEX_BK_LO, SIMPLEX_BK_LO};
  std::vector<double> blc = {2, -1e30}, buc = {2, 1}, blx = {0, 0}, bux = {1e30, 1e30};
  std::vector<double> cc = {0, 0}, c = {1, 1};
  std::vector<int32_t> skc = std::vector<int32_t>(2), skx = std::vector<int32_t>(2);
  std::vector<double> xc = std::vector<double>(2), xx = std::vector<double>(2),
                      y = std::vector<double>(2), slc = std::vector<double>(2),
                      suc = std::vector<double>(2), slx = std::vector<double>(2),
                      sux = std::vector<double>(2), roww = std::vector<double>(2, 1.0),
                      colw = std::vector<double>(2, 1.0);
  simplex_param param;
  simplex_info info;
  bsimplex *bo = nullptr;
  int32_t prosta = -1, solsta = -1;
  std::vector<int32_t> events;
  simplex_kindcount atend[4] = {};  // the counters the end event saw
  Small() {
    simplex_defaultparam(&param);
    // The settings without a default, as the API sets them.
    param.primalphaseone = param.dualphaseone = 0;
    param.lowerobjcut = param.upperobjcut = 0.0;
    param.eliminatormaxfill = 0;
    simplex_resetinfo(env.sys, &info);
  }
  ~Small() { bsimplex_free(&bo); }
  static int32_t cb(sysenv *, void *h, int32_t event, simplex_info *info) {
    auto *s = static_cast<Small *>(h);
    s->events.push_back(event);
    if (event == SIMPLEX_EVT_END) std::copy(info->kindcount, info->kindcount + 4, s->atend);
    return 0;
  }
  void run(int32_t m, int64_t i1 = 0, int32_t *w1 = nullptr) {
    simplex_problem prob{0.0, cc.data(), c.data(), bkc.data(), blc.data(), buc.data(),
                         bkx.data(), blx.data(), bux.data()};
    simplex_solution sol{skc.data(), skx.data(), xc.data(), xx.data(), y.data(),
                         slc.data(), suc.data(), slx.data(), sux.data()};
    simplex_optimize(env.sys, env.buf, env.buf, env.menv, &param, &info, m, 2, &prob, A.a,
                     nullptr, &prosta, &solsta, &sol, &bo, roww.data(), colw.data(), this, cb,
                     i1, w1, 0, nullptr, 0, nullptr, 0, nullptr);
  }
};

TEST(SimplexDriver, RangedRowWithEqualBoundsComesBackRanged) {
  for (int32_t opt : {1, 2}) {
    Small s;
    s.param.presolveuse = 0;
    s.param.optimizer = opt;
    s.run(2);
    EXPECT_EQ(s.info.resp, 0);
    EXPECT_EQ(s.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_DOUBLE_EQ(s.xx[0] + s.xx[1], 2.0);
    EXPECT_EQ(s.bkc[0], SIMPLEX_BK_RA);
    EXPECT_TRUE(s.skc[0] == SIMPLEX_SK_LO || s.skc[0] == SIMPLEX_SK_UP) << s.skc[0];
    EXPECT_EQ(s.events.front(), SIMPLEX_EVT_BEGIN);
    EXPECT_EQ(s.events.back(), SIMPLEX_EVT_END);
  }
}

// presolveuse 2 presolves from 51 iterations on; the hot-start mode and a
// caller's buffer survive the call.
TEST(SimplexDriver, PresolveSwitchHotStartAndBuffers) {
  for (auto [maxiter, presolved] : {std::pair{50, 0}, std::pair{51, 1}}) {
    Small s;
    for (int32_t &k : s.param.maxiter) k = maxiter;
    s.run(2);
    EXPECT_EQ(s.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_EQ(s.info.presolved, presolved) << maxiter;
  }
  Small s;
  s.run(2);
  s.param.hotstart = 4;
  std::vector<int32_t> big(100000, -7), small(3, -7);
  s.run(2, static_cast<int64_t>(small.size()), small.data());
  EXPECT_EQ(s.param.hotstart, 4);
  EXPECT_EQ(small, std::vector<int32_t>(3, -7));  // too small: untouched
  s.run(2, static_cast<int64_t>(big.size()), big.data());
  EXPECT_EQ(s.solsta, SIMPLEX_SOL_OPTIMAL);
  EXPECT_NE(std::count(big.begin(), big.end(), -7), static_cast<long>(big.size()));
}

// Without constraints only the end event is reported.
// The breakdown timers feed only the result tables printed from log level 1:
// silent, a run leaves them at zero and the caller's timing level as given.
TEST(SimplexDriver, BreakdownTimersRunOnlyWhenTheirTableCanPrint) {
  for (int32_t log : {0, 1}) {
    Small s;
    s.param.presolveuse = 0;
    s.param.timinglevel = 1;
    s.param.loglevel = log;
    s.run(2);
    EXPECT_EQ(s.solsta, SIMPLEX_SOL_OPTIMAL);
    EXPECT_EQ(s.param.timinglevel, 1);
    double sum = 0.0;
    for (const auto &kind : s.info.kindtimer)
      for (double t : kind) sum += t;
    if (log == 0)
      EXPECT_EQ(sum, 0.0);
    else
      EXPECT_GT(sum, 0.0);
  }
}

TEST(SimplexDriver, NoConstraintsReportsOnlyTheEnd) {
  Small s;
  s.run(0);
  EXPECT_EQ(s.solsta, SIMPLEX_SOL_OPTIMAL);
  EXPECT_EQ(s.events, std::vector<int32_t>{SIMPLEX_EVT_END});
  EXPECT_EQ(s.xx, (std::vector<double>{0, 0}));
}

// A primal run stopped at the set-back limit is solved again by the dual
// simplex in the same call: the caller sees one begin and one end event,
// and the counters cover both runs.
TEST(SimplexDriver, SecondRunReportsOnceAndCountsBoth) {
  Small s;
  s.param.presolveuse = 0;
  s.param.optimizer = 1;
  s.param.maxsetbacks[1] = -1;  // the first primal step ends the run
  s.run(2);
  EXPECT_EQ(s.info.resp, 0);
  EXPECT_EQ(s.solsta, SIMPLEX_SOL_OPTIMAL);
  EXPECT_DOUBLE_EQ(s.xx[0] + s.xx[1], 2.0);
  EXPECT_EQ(std::count(s.events.begin(), s.events.end(), SIMPLEX_EVT_BEGIN), 1);
  EXPECT_EQ(std::count(s.events.begin(), s.events.end(), SIMPLEX_EVT_END), 1);
  EXPECT_EQ(s.events.back(), SIMPLEX_EVT_END);
  EXPECT_GE(s.atend[1].iter, 1);  // the stopped primal run's step
  EXPECT_EQ(s.info.kindcount[1].iter, s.atend[1].iter);
  EXPECT_EQ(s.info.kindcount[2].iter, s.atend[2].iter);
  EXPECT_GE(s.atend[2].iter, 1);  // the dual run from nothing
}

// The caller's A and row copy come back entry for entry after a solve that
// scales a badly scaled problem, with and without a fixed variable for the
// compression to take out: the row copy is the transpose of A again.
// One driver run with the settings that have no default set as the API sets
// them, the given presolve use and optimizer, and no callback; gives back the
// solution status, and the response in *resp.
int32_t rundriver(Env &env, int32_t presolve, int32_t opt, int32_t m, int32_t n,
                  simplex_problem prob, simplex_solution sol, spmat *A, spmat *At,
                  double *roww, double *colw, int32_t *resp) {
  simplex_param param;
  simplex_defaultparam(&param);
  param.primalphaseone = param.dualphaseone = 0;
  param.lowerobjcut = param.upperobjcut = 0.0;
  param.eliminatormaxfill = 0;
  param.presolveuse = presolve;
  param.optimizer = opt;
  simplex_info info;
  simplex_resetinfo(env.sys, &info);
  bsimplex *bo = nullptr;
  int32_t prosta = -1, solsta = -1;
  simplex_optimize(env.sys, env.buf, env.buf, env.menv, &param, &info, m, n, &prob, A, At,
                   &prosta, &solsta, &sol, &bo, roww, colw, nullptr, nullptr, 0, nullptr, 0,
                   nullptr, 0, nullptr, 0, nullptr);
  bsimplex_free(&bo);
  *resp = info.resp;
  return solsta;
}

TEST(SimplexDriver, ScaledSolveGivesBackTheCallersMatrices) {
  using Entries = std::vector<std::tuple<int32_t, int32_t, double>>;
  auto entries = [](const spmat *a) {
    Entries e;
    for (int32_t k = 0; k < a->nvec; ++k)
      for (int64_t t = a->ptrb[k]; t < a->ptre[k]; ++t) e.emplace_back(k, a->sub[t], a->val[t]);
    return e;
  };
  auto transposed = [](Entries e) {
    for (auto &[k, i, v] : e) std::swap(k, i);
    std::sort(e.begin(), e.end());
    return e;
  };
  // min c'x: 1000 x0 + 0.001 x2 >= 1000.001, 0.001 x1 + 1000 x2 >= 1000.002,
  // x0 + x1 + 4096 x3 <= 100, x >= 0 and x2 = 1 (fixed, or ranged on [1, 5]
  // with a cost that keeps it at 1): optimum x = (1, 2, 1, 0).
  for (bool fixed : {true, false}) {
    for (int32_t opt : {1, 2}) {
      SCOPED_TRACE(std::to_string(fixed) + " " + std::to_string(opt));
      Env env;
      Matrix A{env, 3, {{{0, 1000.0}, {2, 1.0}}, {{1, 0.001}, {2, 1.0}},
                        {{0, 0.001}, {1, 1000.0}}, {{2, 4096.0}}}};
      Matrix At = A.transpose();
      const Entries a0 = entries(A.a), at0 = entries(At.a);
      std::vector<int32_t> bkc = {SIMPLEX_BK_LO, SIMPLEX_BK_LO, SIMPLEX_BK_UP};
      std::vector<int32_t> bkx = {SIMPLEX_BK_LO, SIMPLEX_BK_LO,
                                  fixed ? SIMPLEX_BK_FX : SIMPLEX_BK_RA, SIMPLEX_BK_LO};
      std::vector<double> blc = {1000.001, 1000.002, -1e30}, buc = {1e30, 1e30, 100};
      std::vector<double> blx = {0, 0, 1, 0}, bux = {1e30, 1e30, fixed ? 1.0 : 5.0, 1e30};
      std::vector<double> cc(3, 0.0), c = {1, 1, fixed ? 1.0 : 2e6, 1};
      std::vector<int32_t> skc(3), skx(4);
      std::vector<double> xc(3), y(3), slc(3), suc(3), xx(4), slx(4), sux(4);
      std::vector<double> roww(3, 1.0), colw(4, 1.0);
      int32_t resp = -1;
      const int32_t solsta = rundriver(
          env, 0, opt, 3, 4,
          {0.0, cc.data(), c.data(), bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(),
           bux.data()},
          {skc.data(), skx.data(), xc.data(), xx.data(), y.data(), slc.data(), suc.data(),
           slx.data(), sux.data()},
          A.a, At.a, roww.data(), colw.data(), &resp);
      EXPECT_EQ(resp, 0);
      ASSERT_EQ(solsta, SIMPLEX_SOL_OPTIMAL);
      const double obj = c[0] * xx[0] + c[1] * xx[1] + c[2] * xx[2] + c[3] * xx[3];
      EXPECT_NEAR(obj, 3.0 + c[2], 1e-9 * (3.0 + c[2]));
      EXPECT_EQ(entries(A.a), a0);
      EXPECT_EQ(entries(At.a), at0);
      EXPECT_EQ(entries(At.a), transposed(entries(A.a)));
    }
  }
}

// The driver only reads the caller's A: with presolve or without (where
// the compression takes a fixed variable and a free row out of a copy in
// place and the scaling multiplies the entries), every optimizer solves it
// and leaves its pointers, indices and values bit for bit, with columns
// stored in decreasing row order and a free slot between two of them.
TEST(SimplexDriver, CallersMatrixIsOnlyRead) {
  for (int32_t presolve : {0, 1}) {
    for (int32_t opt : {0, 1, 2}) {
      SCOPED_TRACE(std::to_string(presolve) + " " + std::to_string(opt));
      Env env;
      // min x0 + x1 + x3: 1000 x0 + 0.001 x2 >= 1000.001, 0.001 x1 + 1000 x2 >= 1000.002,
      // row 2 free, x0 + x1 + 4096 x3 <= 100, x2 = 1 fixed.
      Matrix A{env, 4, {{{3, 1.0}, {2, 7.0}, {0, 1000.0}}, {{3, 1.0}, {1, 0.001}},
                        {{2, -3.0}, {1, 1000.0}, {0, 0.001}}, {{3, 4096.0}, {2, 0.5}}}};
      // A free slot before the last column, as in a store edited in place.
      spmat *a = A.a;
      for (int64_t t = a->ptre[3]; t > a->ptrb[3]; --t)
        a->sub[t] = a->sub[t - 1], a->val[t] = a->val[t - 1];
      a->ffree = ++a->ptre[3];
      ++a->ptrb[3];
      std::vector<int64_t> b0(A.a->ptrb, A.a->ptrb + 4), e0(A.a->ptre, A.a->ptre + 4);
      const int64_t top = e0[3];
      std::vector<int32_t> sub0(A.a->sub, A.a->sub + top);
      std::vector<double> val0(A.a->val, A.a->val + top);
      std::vector<int32_t> bkc = {SIMPLEX_BK_LO, SIMPLEX_BK_LO, SIMPLEX_BK_FR, SIMPLEX_BK_UP};
      std::vector<int32_t> bkx = {SIMPLEX_BK_LO, SIMPLEX_BK_LO, SIMPLEX_BK_FX, SIMPLEX_BK_LO};
      std::vector<double> blc = {1000.001, 1000.002, -1e30, -1e30}, buc = {1e30, 1e30, 1e30, 100};
      std::vector<double> blx = {0, 0, 1, 0}, bux = {1e30, 1e30, 1, 1e30};
      std::vector<double> cc(4, 0.0), c = {1, 1, 1, 1};
      std::vector<int32_t> skc(4), skx(4);
      std::vector<double> xc(4), y(4), slc(4), suc(4), xx(4), slx(4), sux(4);
      std::vector<double> roww(4, 1.0), colw(4, 1.0);
      int32_t resp = -1;
      const int32_t solsta = rundriver(
          env, presolve, opt, 4, 4,
          {0.0, cc.data(), c.data(), bkc.data(), blc.data(), buc.data(), bkx.data(), blx.data(),
           bux.data()},
          {skc.data(), skx.data(), xc.data(), xx.data(), y.data(), slc.data(), suc.data(),
           slx.data(), sux.data()},
          A.a, nullptr, roww.data(), colw.data(), &resp);
      EXPECT_EQ(resp, 0);
      ASSERT_EQ(solsta, SIMPLEX_SOL_OPTIMAL);
      EXPECT_NEAR(xx[0] + xx[1] + xx[2] + xx[3], 4.0, 1e-9);
      EXPECT_EQ(std::vector<int64_t>(A.a->ptrb, A.a->ptrb + 4), b0);
      EXPECT_EQ(std::vector<int64_t>(A.a->ptre, A.a->ptre + 4), e0);
      EXPECT_EQ(std::vector<int32_t>(A.a->sub, A.a->sub + top), sub0);
      EXPECT_EQ(std::vector<double>(A.a->val, A.a->val + top), val0);
    }
  }
}

}  // namespace simplexopttest
